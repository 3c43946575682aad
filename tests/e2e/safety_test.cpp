// Hostile names on the real kpap: every byte value, and sequences a terminal
// would obey, in both names, brought in from the pager and from a settings
// file. The terminal must show one glyph per byte and nothing else must move.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace {

constexpr int NAME_COLUMN = 56;  // after "[" in column 55
constexpr int CUSTOMER_ROW = 4;
constexpr int USER_ROW = 5;

struct Names {
  Bytes customer, user;
};

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every byte value once, 32 to a round.
std::vector<Names> byte_rounds() {
  std::vector<Names> rounds;
  for (int first = 0; first < 256; first += 32) {
    Names n;
    for (int b = first; b < first + 16; ++b) n.customer.push_back(static_cast<uint8_t>(b));
    for (int b = first + 16; b < first + 32; ++b) n.user.push_back(static_cast<uint8_t>(b));
    rounds.push_back(n);
  }
  return rounds;
}

// Sequences a terminal obeys: clear screen, set title, reset, the one-byte
// CSI, a device control string, colours, leaving the alternate screen, keypad
// modes, cursor shape and bells.
const Names sequence_rounds[] = {
    {bytes_of("\x1b[2J\x1b]0;x\a\x1b" "c\x9b" "2J!"), bytes_of("\x1bPq#0;2;0\x1b\\\x1b[31m")},
    {bytes_of("\x1b]2;kp\x1b\\\x9b" "31m\x1b=\x1b>"), bytes_of("\x1b" "c\x1b[H\x1b[2J\x1b[0 q\x07\x07")},
};

std::vector<Names> hostile_rounds() {
  std::vector<Names> rounds = byte_rounds();
  rounds.insert(rounds.end(), std::begin(sequence_rounds), std::end(sequence_rounds));
  for (const Names& n : rounds) EXPECT_TRUE(n.customer.size() == 16 && n.user.size() == 16);
  return rounds;
}

void wait_for_page_2(TerminalRun& run) {
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  ASSERT_TRUE(run_wait_text(run, 55, CUSTOMER_ROW, "[    VARODYNE    ]"));
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run) && run_cursor_row(run) == 4; }));
}

std::string describe(const CellLook& c) {
  return (testing::Message() << "U+" << std::hex << c.chars[0] << "," << c.chars[1] << std::dec << " width " << c.width
                            << " fg " << c.fg << " bg " << c.bg << " bold " << c.bold << " underline " << c.underline
                            << " reverse " << c.reverse << " blink " << c.blink)
      .GetString();
}

bool shows_names(const TerminalRun& run, const Names& names) {
  for (int i = 0; i < 16; ++i) {
    if (cell_look(run, NAME_COLUMN + i, CUSTOMER_ROW).chars[0] != glyph_code_point(names.customer[i])) return false;
    if (cell_look(run, NAME_COLUMN + i, USER_ROW).chars[0] != glyph_code_point(names.user[i])) return false;
  }
  return message_area_blank(run);
}

// The name cells hold one glyph each in the colours the page had there; every
// other cell is as on the page with the default names.
void expect_only_the_names_changed(TerminalRun& run, const std::vector<std::vector<CellLook>>& page, const Names& names) {
  ASSERT_TRUE(run_wait(run, [&] { return shows_names(run, names); }, 5000))
      << "row 4: " << run_row(run, 4) << "\nrow 5: " << run_row(run, 5) << "\nrow 20: " << run_row(run, 20);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      CellLook want = page[row - 1][column - 1];
      bool name_cell = (row == CUSTOMER_ROW || row == USER_ROW) && column >= NAME_COLUMN && column < NAME_COLUMN + 16;
      if (name_cell) {
        const Bytes& name = row == CUSTOMER_ROW ? names.customer : names.user;
        want.chars[0] = glyph_code_point(name[column - NAME_COLUMN]);
        for (int k = 1; k < 6; ++k) want.chars[k] = 0;
      }
      CellLook got = cell_look(run, column, row);
      ASSERT_TRUE(got == want) << "column " << column << " row " << row << ": " << run_row(run, row) << "\n"
                               << describe(got) << "\n" << describe(want);
    }
  }
  EXPECT_TRUE(run.alternate_screen);
  EXPECT_TRUE(run.cursor_visible);
  EXPECT_EQ(run_cursor_column(run), 54);
  EXPECT_EQ(run_cursor_row(run), 4);
}

// After the run: nothing of the names reached the terminal as a control.
void expect_clean_output(TerminalRun& run) {
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(foreign_control(run.output), "");
  EXPECT_EQ(title_changes(run.output), 0);
  EXPECT_EQ(run_beeps(run), 0);
  expect_terminal_restored(run);
}

TEST(Safety, TheChecksSeeEachSequenceWrittenRaw) {
  for (const Names& n : sequence_rounds) {
    std::string raw(n.customer.begin(), n.customer.end());
    EXPECT_NE(foreign_control(raw), "") << raw;
    EXPECT_NE(title_changes(raw), 0) << raw;
    EXPECT_NE(foreign_control(std::string(n.user.begin(), n.user.end())), "");
  }
  EXPECT_NE(foreign_control("\x1b[2J"), "");  // not after the repaint's move home
  EXPECT_EQ(foreign_control("\x1b[0m\x1b[H\x1b[2J\x1b[5;7H\x1b[97;40m\xe2\x98\xba"), "");
}

TEST(Safety, NamesFromThePagerShowAsGlyphs) {
  TempDir dir;
  const std::string link = dir.file("pager");
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", link}}));
  ASSERT_NO_FATAL_FAILURE(wait_for_page_2(run));
  const auto page = screen_look(run);

  bool first = true;
  for (const Names& names : hostile_rounds()) {
    SCOPED_TRACE(testing::Message() << "customer name from byte " << int(names.customer[0]));
    Bytes memory = delivered_memory();
    std::copy(names.customer.begin(), names.customer.end(), memory.begin() + CUSTOMER_NAME_AT);
    std::copy(names.user.begin(), names.user.end(), memory.begin() + USER_NAME_AT);
    ASSERT_TRUE(write_file(dir.file("memory"), memory));
    PagerSim sim;
    // The first pager is in operation mode and F5 reads it; the others are read with F3.
    ASSERT_TRUE(sim_start(sim, {"--memory", dir.file("memory"), "--link", link, "--mode", first ? "operation" : "service"}));
    if (first) {
      run_key(run, KEY_F5);
    } else {
      run_key(run, KEY_F7);  // twice: the old line is closed, the next operation opens the new one
      run_key(run, KEY_F7);
      run_key(run, KEY_F3);
    }
    first = false;
    expect_only_the_names_changed(run, page, names);
    if (HasFatalFailure()) return;
    sim_stop(sim);
  }
  expect_clean_output(run);
}

TEST(Safety, NamesFromASettingsFileShowAsGlyphs) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  ASSERT_NO_FATAL_FAILURE(wait_for_page_2(run));
  const auto page = screen_look(run);
  run_key(run, KEY_F2);
  run_type(run, "base\r");
  ASSERT_TRUE(run_wait(run, [&] { return file_bytes(run.temp_dir + "/base.cfg").size() == 203; }));
  const Bytes record = record_of_file(file_bytes(run.temp_dir + "/base.cfg"));
  ASSERT_EQ(record.size(), 199u);

  int round = 0;
  for (const Names& names : hostile_rounds()) {
    SCOPED_TRACE(testing::Message() << "customer name from byte " << int(names.customer[0]));
    Bytes r = record;
    std::copy(names.customer.begin(), names.customer.end(), r.begin() + RECORD_CUSTOMER_NAME);
    std::copy(names.user.begin(), names.user.end(), r.begin() + RECORD_USER_NAME);
    std::string name = "hostile" + std::to_string(round++);
    ASSERT_TRUE(write_file(run.temp_dir + "/" + name + ".cfg", file_of_record(r)));
    run_key(run, KEY_F1);
    run_type(run, name + "\r");
    expect_only_the_names_changed(run, page, names);
    if (HasFatalFailure()) return;
  }
  expect_clean_output(run);
}

}  // namespace
