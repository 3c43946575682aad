// Faults on the serial line under the real kpap: the device vanishing in the
// middle of a transfer, a flood of garbage while the screens are idle, and a
// pager that answers every byte twice.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace {

constexpr int CAPCODE_ROW = 4;
constexpr int ESID_ROW = 13;

std::string capcode_shown(const TerminalRun& run) { return run_text(run, 55, CAPCODE_ROW, 11); }

// The bank in a progress text on row 20 that begins with what, or -1.
int bank_in_progress(const TerminalRun& run, const std::string& what) {
  std::string row = run_row(run, 20);
  if (row.compare(0, what.size(), what) != 0 || row.size() <= what.size()) return -1;
  char digit = row[what.size()];
  return digit >= '0' && digit <= '7' ? digit - '0' : -1;
}

std::vector<std::string> page_rows(const TerminalRun& run) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(run_row(run, row));
  return rows;
}

struct Vanishing {
  const char* what;
  KeyCode key;
  const char* progress;  // the step during which the pager goes
  int bank;              // from this bank on
  const char* holds;     // a write: the start of what row 19 says the pager holds, instead of the device
};
void PrintTo(const Vanishing& c, std::ostream* os) { *os << c.what; }

class DeviceVanishes : public ::testing::TestWithParam<Vanishing> {};

// The simulator dies with the line: the program names the device, shows the
// serial error at once and reopens the line for the next operation.
TEST_P(DeviceVanishes, InTheMiddleOfATransfer) {
  const Vanishing& c = GetParam();
  TempDir dir;
  const std::string link = dir.file("pager");
  ASSERT_TRUE(write_file(dir.file("memory"), marked_memory()));
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--link", link, "--memory", dir.file("memory"), "--mode", "service", "--pace"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", link}}));
  const std::vector<std::string> before = page_rows(run);

  run_key(run, c.key);
  ASSERT_TRUE(run_wait(run, [&] { return bank_in_progress(run, c.progress) >= c.bank; }, 10000)) << run_row(run, 20);
  kill(sim.pid, SIGKILL);
  waitpid(sim.pid, nullptr, 0);
  sim.pid = -1;

  ASSERT_TRUE(shows_result(run, "Error in serial communication!", 3000)) << run_row(run, 20);
  std::string device_line = trimmed(run_row(run, 19));
  if (c.holds) {
    EXPECT_EQ(device_line.rfind(c.holds, 0), 0u) << device_line;
    EXPECT_NE(device_line.find(": write again"), std::string::npos) << device_line;
  } else {
    EXPECT_EQ(device_line.rfind(link + ": ", 0), 0u) << device_line;
    EXPECT_NE(device_line.find("failed"), std::string::npos) << device_line;
  }
  EXPECT_TRUE(run_wait(run, [&] { return run_beeps(run) == 1; })) << run_beeps(run);  // the bell follows the text

  run_key(run, KEY_ENTER);
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  EXPECT_EQ(page_rows(run), before);

  // A pager on the same device again: the next read opens it and succeeds.
  ASSERT_TRUE(write_file(dir.file("memory-again"), marked_memory()));
  PagerSim again;
  ASSERT_TRUE(sim_start(again, {"--link", link, "--memory", dir.file("memory-again"), "--mode", "service"}));
  run_key(run, KEY_F3);
  ASSERT_TRUE(run_wait(run, [&] { return capcode_shown(run) == MARKED_CAPCODE && message_area_blank(run); }))
      << run_row(run, 19) << "\n" << run_row(run, 20);
  EXPECT_EQ(run_beeps(run), 1);

  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  expect_terminal_restored(run);
}

INSTANTIATE_TEST_SUITE_P(Line, DeviceVanishes,
                         ::testing::Values(Vanishing{"F4 writing", KEY_F4, "Writing options: Bank ", 2, "banks 0-"},
                                           Vanishing{"F4 reading back", KEY_F4, "Reading options: Bank ", 3,
                                                     "banks 0-6 written, not verified"},
                                           Vanishing{"F3", KEY_F3, "Reading options: Bank ", 1, nullptr}),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// Garbage poured onto the line while nobody listens reaches neither the
// screen nor the next operation.
TEST(LineFaults, GarbageWhileIdleThenARead) {
  LinePager line;
  ASSERT_TRUE(line_start(line, true, marked_memory()));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", line.path}}));

  for (uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    const auto screen = screen_look(run);
    size_t poured = line_flood(line, 1 << 20, seed, 400);
    EXPECT_GT(poured, 4096u);  // more than the line holds: the rest is refused
    run_pump(run, 100);
    EXPECT_TRUE(screen_look(run) == screen);
    EXPECT_EQ(run_beeps(run), 0);

    run_key(run, KEY_F3);
    ASSERT_TRUE(run_wait(run, [&] { return capcode_shown(run) == MARKED_CAPCODE && message_area_blank(run); }))
        << run_row(run, 20);
    EXPECT_EQ(run_beeps(run), 0);
    run_type(run, "1111\r");  // capcode A back as it was, for the next round
    ASSERT_TRUE(run_wait(run, [&] { return capcode_shown(run) == START_CAPCODE && run_cursor_row(run) == 4; }));
  }
}

// Each reply comes twice: every operation ends in success or one of the
// messages, soon, and a failure leaves the settings as they were.
TEST(LineFaults, EveryReplyTwice) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("memory"), marked_memory()));
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--memory", dir.file("memory"), "--mode", "service", "--pace", "--fault", "twice"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}}));

  for (KeyCode key : {KEY_F3, KEY_F4, KEY_F3, KEY_F4}) {
    SCOPED_TRACE(key == KEY_F3 ? "F3" : "F4");
    const std::vector<std::string> before = page_rows(run);
    size_t from = run.output.size();
    int beeps = run_beeps(run);
    run_key(run, key);
    // Under way once its first progress text went out; over when a message
    // waits or the page is back.
    bool over = run_wait(
        run,
        [&] {
          return run.output.find("Contacting pager", from) != std::string::npos &&
                 (run_text(run, 1, 21, 28) == "Press any key to continue..." || message_area_blank(run));
        },
        8000);
    ASSERT_TRUE(over) << run_row(run, 20);
    if (!message_area_blank(run)) {
      EXPECT_TRUE(is_result_message(trimmed(run_row(run, 20)))) << run_row(run, 20);
      EXPECT_TRUE(run_wait(run, [&] { return run_beeps(run) == beeps + 1; })) << run_beeps(run);
      run_key(run, KEY_ENTER);
      ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
      EXPECT_EQ(page_rows(run), before);
    } else if (key == KEY_F3) {
      EXPECT_EQ(capcode_shown(run), MARKED_CAPCODE);
    } else {
      // A write changes no setting but the ESID, which comes from the pager's bank 7.
      std::vector<std::string> after = page_rows(run);
      after[ESID_ROW - 1] = before[ESID_ROW - 1];
      EXPECT_EQ(after, before);
    }
  }
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
}

}  // namespace
