// The real kpap talking to kpap-pager-sim over a pseudo-terminal: the option
// memory read, edited, written and read again byte for byte, the return to
// operation mode, the ESID generation, the second COM port and the messages
// of the ways an operation fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <vterm.h>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/harness.h"

namespace {

using Image = std::vector<uint8_t>;

// The pager as this test sets it up: the programmer's start-up settings,
// except capcode A 1607 and the customer name, and the ESID 7654321.
Image start_image() {
  Image m = {
      0x07, 0x02, 0xCA, 0x92, 0x00, 0x32, 0x00, 0x0C, 0x57, 0x80, 0x18, 0x8C, 0x80, 0x18, 0x8C, 0x80,  //
      0xFF, 0x80, 0x20, 0x8A, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB3, 0x8F, 0x00, 0x00,  //
  };
  m.resize(64, 0x00);
  for (char c : std::string("FIELD UNIT 7    ") + "  KESTRELWAVE   ") m.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x20, 0x6A, 0x97})
    m.push_back(b);
  for (uint8_t b : {0x21, 0x43, 0x65, 0x07, 0x34, 0x92, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0}) m.push_back(b);
  return m;
}

void write_file(const std::string& path, const Image& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

std::string hex(const Image& bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    s += (i % 16 == 0 ? (i ? "\n" : "") : " ") + std::string(b);
  }
  return s;
}

// A directory of the test's own for the simulators' memories.
struct Workspace {
  std::string dir;
  Workspace() {
    char name[] = "/tmp/kpap-e2e-pager-XXXXXX";
    if (mkdtemp(name)) dir = name;
  }
  ~Workspace() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

std::string value_of(const TerminalRun& run, int row) { return run_text(run, 55, row, 18); }

bool value_becomes(TerminalRun& run, int row, const std::string& text, int timeout_ms = 10000) {
  std::string padded = text + std::string(18 - text.size(), ' ');
  return run_wait(run, [&] { return value_of(run, row) == padded; }, timeout_ms);
}

bool cursor_at(TerminalRun& run, int column, int row) {
  return run_wait(run, [&] { return run_cursor_column(run) == column && run_cursor_row(run) == row; });
}

void step_to(TerminalRun& run, int row) {
  while (run_cursor_row(run) != row) {
    int from = run_cursor_row(run);
    run_key(run, KEY_DOWN);
    ASSERT_TRUE(run_wait(run, [&] { return run_cursor_row(run) != from; }));
  }
}

TEST(Pager, ReadEditWriteAndReadAgainByteForByte) {
  Workspace ws;
  const std::string memory = ws.path("pager.mem");
  write_file(memory, start_image());
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--memory", memory}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}}));

  // F5: into service mode, then the pager's settings on screen.
  run_key(run, KEY_F5);
  ASSERT_TRUE(value_becomes(run, 4, "0001607 (7)"));
  ASSERT_TRUE(value_becomes(run, 13, "7654321"));
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));

  // Edit one field of each kind on both pages.
  run_type(run, "1119\r");
  ASSERT_TRUE(value_becomes(run, 4, "0001119 (7)"));
  step_to(run, 7);
  ASSERT_TRUE(kpap_step_choice(run, 7, "Numeric (_U -][)"));
  step_to(run, 11);
  ASSERT_TRUE(kpap_step_choice(run, 11, "Enable"));
  step_to(run, 14);
  run_type(run, "7E\r");
  ASSERT_TRUE(value_becomes(run, 14, "7E (Hex)"));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[FIELD UNIT 7    ]"));
  run_type(run, " ");
  run_key(run, KEY_F3);
  run_type(run, "ACME PAGERS\r");
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[ACME PAGERS     ]"));
  ASSERT_TRUE(cursor_at(run, 54, 4));
  step_to(run, 9);
  ASSERT_TRUE(kpap_step_choice(run, 9, "Disable"));
  step_to(run, 10);
  ASSERT_TRUE(kpap_step_choice(run, 10, "8 minutes"));

  // F4: banks 0 to 6 written as edited, bank 7 (the ESID) untouched.
  Image expected = start_image();
  expected[5] = 0x22, expected[6] = 0xC0;  // capcode A 1119: address 139
  expected[16] = 0x3F;                     // protocol A numeric
  expected[17] = 0xA0;                     // in-range time-out 8 minutes
  expected[18] = 0x08;                     // news reception on, key beeping off
  expected[20] = 0x7E;                     // security command
  for (int i = 0; i < 16; ++i) expected[static_cast<size_t>(64 + i)] = static_cast<uint8_t>("ACME PAGERS     "[i]);
  run_key(run, KEY_F4);
  ASSERT_TRUE(run_wait(run, [&] { return file_bytes(memory) == expected && message_area_blank(run); }, 15000))
      << "pager memory:\n"
      << hex(file_bytes(memory)) << "\nexpected:\n"
      << hex(expected) << "\nrow 20: " << run_row(run, 20);
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[ACME PAGERS     ]"));
  EXPECT_EQ(run_beeps(run), 0);

  // F8 puts the defaults on screen; F3 brings the pager's settings back.
  run_key(run, KEY_F8);
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[    VARODYNE    ]"));
  ASSERT_TRUE(value_becomes(run, 10, "4 minutes"));
  run_key(run, KEY_F3);
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[ACME PAGERS     ]"));
  ASSERT_TRUE(value_becomes(run, 9, "Disable"));
  ASSERT_TRUE(value_becomes(run, 10, "8 minutes"));
  run_key(run, KEY_PGUP);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  const struct {
    int row;
    const char* value;
  } page_1[] = {{4, "0001119 (7)"}, {5, "0101111 (7)"},      {6, "0201111 (7)"},  {7, "Numeric (_U -][)"},
                {8, "Alphanumeric"}, {10, "1200 bps"},       {11, "Enable"},      {12, "Disable"},
                {13, "7654321"},     {14, "7E (Hex)"}};
  for (const auto& f : page_1) EXPECT_TRUE(value_becomes(run, f.row, f.value)) << "row " << f.row;
  EXPECT_EQ(file_bytes(memory), expected);

  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  int status = sim_stop(sim);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Pager, F6ReturnsThePagerToOperationMode) {
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}}));

  run_key(run, KEY_F6);
  ASSERT_TRUE(shows_result(run, "The pager replies 'OK'. No error found."));
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == 1; }));
  run_type(run, "x");  // the key that dismisses the message starts nothing
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  ASSERT_TRUE(cursor_at(run, 54, 4));

  // The pager now answers the contact as a pager in operation mode.
  run_key(run, KEY_F3);
  ASSERT_TRUE(shows_result(run, "The pager is not in service mode. Please put it into service mode and retry!"));
  run_key(run, KEY_ENTER);
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  EXPECT_EQ(run_beeps(run), 2);
}

// One failing operation each: the simulator's behaviour, the keys, the message.
struct Failure {
  const char* name;
  std::vector<std::string> sim_args;  // empty: no simulator, COM1 does not exist
  KeyCode command;
  const char* progress;  // once this stands on row 20, Ctrl-B breaks the operation off
  const char* message;
  const char* above;  // what row 19 begins with
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class Failures : public ::testing::TestWithParam<Failure> {};

TEST_P(Failures, ShowTheirMessageAndLeaveTheSettingsAlone) {
  const Failure& f = GetParam();
  Workspace ws;
  write_file(ws.path("pager.mem"), start_image());
  PagerSim sim;
  Environment env;
  if (!f.sim_args.empty()) {
    std::vector<std::string> args = f.sim_args;
    args.insert(args.end(), {"--memory", ws.path("pager.mem")});
    ASSERT_TRUE(sim_start(sim, args));
    env.push_back({"KPAP_COM1", sim.path});
  }
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, env));
  run_key(run, f.command);
  if (*f.progress) {
    ASSERT_TRUE(run_wait_text(run, 1, 20, f.progress)) << run_row(run, 20);
    EXPECT_EQ(run_text(run, 1, 21, 25), "<Press Ctrl-B to break.> ");
    run_key(run, KEY_CTRL_B);
  }
  ASSERT_TRUE(shows_result(run, f.message)) << "row 19: " << run_row(run, 19) << "\nrow 20: " << run_row(run, 20);
  EXPECT_EQ(run_text(run, 1, 19, static_cast<int>(std::strlen(f.above))), f.above);
  run_type(run, "x");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  EXPECT_EQ(value_of(run, 4), "0001111 (7)       ");
  EXPECT_EQ(value_of(run, 13), "0000000           ");
}

INSTANTIATE_TEST_SUITE_P(
    Pager, Failures,
    ::testing::Values(
        Failure{"ReadInOperationMode", {"--mode", "operation"}, KEY_F3, "",
                "The pager is not in service mode. Please put it into service mode and retry!", ""},
        Failure{"WriteInOperationMode", {"--mode", "operation"}, KEY_F4, "",
                "The pager is not in service mode. Please put it into service mode and retry!", ""},
        Failure{"ServiceModeRefused", {"--fault", "05:nak"}, KEY_F5, "", "The pager failed to enter test mode!", ""},
        Failure{"ReadBackDiffers", {"--mode", "service", "--fault", "corrupt=40"}, KEY_F4, "",
                "Data verification error!", ""},
        Failure{"NoEndOfBank", {"--mode", "service", "--fault", "silent-bank=2.16"}, KEY_F3,
                "Reading options: Bank 2", "Ctrl-B pressed, function terminated !", ""},
        Failure{"SilentPager", {"--mode", "service", "--fault", "16:silent"}, KEY_F3,
                "Contacting pager. Please wait.", "Ctrl-B pressed, function terminated !", ""},
        Failure{"NoDevice", {}, KEY_F3, "", "Error in serial communication!", "/tmp/kpap-e2e-"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

// A NAK to the write command of bank 3 stops the write there: banks 0 to 2
// are in the pager, bank 3 onwards as they were.
TEST(Pager, RefusedBankWriteLeavesTheEarlierBanksWritten) {
  Workspace ws;
  const std::string memory = ws.path("pager.mem");
  write_file(memory, start_image());
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--memory", memory, "--fault", "a6:nak:1"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}}));
  run_type(run, "1119\r");  // bank 0
  ASSERT_TRUE(value_becomes(run, 4, "0001119 (7)"));

  run_key(run, KEY_F4);
  ASSERT_TRUE(shows_result(run, "8031 cannot receive data from PC!"));
  Image expected = start_image();
  // Banks 0 and 1 as the programmer's settings give them; bank 2 is zero in both.
  expected[5] = 0x22, expected[6] = 0xC0;
  EXPECT_EQ(hex(file_bytes(memory)), hex(expected));
  run_type(run, "x");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
}

TEST(Pager, EsidPromptHasThePagerGenerateANewEsid) {
  Workspace ws;
  const std::string memory = ws.path("pager.mem");
  write_file(memory, start_image());
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--memory", memory, "--seed", "4242"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}}));
  run_key(run, KEY_UP);
  run_key(run, KEY_UP);
  ASSERT_TRUE(cursor_at(run, 54, 13));

  run_type(run, " ");
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-ESID Generation" + std::string(62, ' ')));
  EXPECT_EQ(run_row(run, 24), std::string(40, ' ') + "<Esc>-Abort" + std::string(29, ' '));
  EXPECT_EQ(run_attr(run, 1, 23), 31);
  ASSERT_TRUE(cursor_at(run, 54, 13));
  run_type(run, "q");  // refused twice over while the prompt is open
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == 2; }));

  run_key(run, KEY_F1);
  ASSERT_TRUE(shows_result(run, "The pager replies 'OK'. No error found."));
  ASSERT_TRUE(run_wait(run, [&] { return run.cursor_shape == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  run_type(run, "x");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run) && value_of(run, 13) != "0000000           "; }));

  // The value shown is the one in the pager's bank 7, as seven decimal digits.
  Image m = file_bytes(memory);
  ASSERT_EQ(m.size(), 128u);
  const uint8_t* e = m.data() + 112;
  long esid = (e[0] & 15) + 10 * (e[0] >> 4) + 100 * (e[1] & 15) + 1000 * (e[1] >> 4) + 10000 * (e[2] & 15) +
              100000 * (e[2] >> 4) + 1000000 * (e[3] & 15);
  EXPECT_NE(esid, 7654321);
  char shown[16];
  std::snprintf(shown, sizeof shown, "%07ld", esid);
  EXPECT_TRUE(value_becomes(run, 13, shown));
  Image before = start_image();
  EXPECT_EQ(hex(Image(m.begin(), m.begin() + 112)), hex(Image(before.begin(), before.begin() + 112)));
  EXPECT_EQ(run_row(run, 22).substr(0, 14), "F1-Load Config");
  EXPECT_EQ(run.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
  ASSERT_TRUE(cursor_at(run, 54, 13));
  EXPECT_EQ(run_beeps(run), 3);
}

// After the verdict, bank 7's read says so under the page's help bar; a read
// that stalls can be broken off, and its failure waits for a key like any other.
TEST(Pager, EsidBankSevenReadShowsItsProgressAndItsFailure) {
  Workspace ws;
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--fault", "silent-bank=7.3"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}}));
  run_key(run, KEY_UP);
  run_key(run, KEY_UP);
  ASSERT_TRUE(cursor_at(run, 54, 13));
  const std::string esid = value_of(run, 13);
  run_type(run, " ");
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-ESID Generation"));
  run_key(run, KEY_F1);
  ASSERT_TRUE(shows_result(run, "The pager replies 'OK'. No error found."));
  run_type(run, "x");
  ASSERT_TRUE(run_wait_text(run, 1, 20, "Reading options: Bank 7"));
  EXPECT_EQ(run_text(run, 1, 21, 24), "<Press Ctrl-B to break.>");
  EXPECT_EQ(run_row(run, 22).substr(0, 14), "F1-Load Config");
  run_key(run, KEY_CTRL_B);
  ASSERT_TRUE(shows_result(run, "Ctrl-B pressed, function terminated !"));
  run_type(run, "x");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  EXPECT_EQ(value_of(run, 13), esid);
  EXPECT_EQ(run_beeps(run), 2);
}

TEST(Pager, F7TalksToTheSecondPort) {
  Workspace ws;
  Image second = start_image();
  second[5] = 0x3E, second[6] = 0x80;  // capcode A 2007
  write_file(ws.path("com1.mem"), start_image());
  write_file(ws.path("com2.mem"), second);
  PagerSim com1, com2;
  ASSERT_TRUE(sim_start(com1, {"--mode", "service", "--memory", ws.path("com1.mem")}));
  ASSERT_TRUE(sim_start(com2, {"--mode", "service", "--memory", ws.path("com2.mem")}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", com1.path}, {"KPAP_COM2", com2.path}}));
  run_key(run, KEY_DOWN);

  struct {
    const char* port;
    const char* capcode;
  } const rounds[] = {{"COM port 2", "0002007 (7)"}, {"COM port 1", "0001607 (7)"}, {"COM port 2", "0002007 (7)"}};
  for (const auto& r : rounds) {
    std::vector<std::string> before;
    for (int row = 1; row <= 24; ++row) before.push_back(run_row(run, row));
    run_key(run, KEY_F7);
    ASSERT_TRUE(run_wait_text(run, 67, 25, r.port)) << r.port;
    EXPECT_EQ(run_attr(run, 76, 25), 12);
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(run_row(run, row), before[static_cast<size_t>(row - 1)]) << row;
    ASSERT_TRUE(cursor_at(run, 54, 5));
    run_key(run, KEY_F3);
    ASSERT_TRUE(value_becomes(run, 4, r.capcode)) << r.port;
    ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  }
}

}  // namespace
