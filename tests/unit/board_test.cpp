// The board fitted to its terminal: no line longer than the width, the
// result words and counts never cut, a long port shortened from its start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/board.h"
#include "cli/board_tally.h"

namespace {

const std::string long_port = "/dev/serial/by-id/usb-Maker_Cable_Serial_AB0CD1E2-if00-port0";  // 60 characters

BoardView bench_of_two() {
  BoardStation writing;
  writing.number = 1;
  writing.port = long_port;
  writing.step = "Writing options: Bank 3";
  writing.step_ms = 2400;
  writing.row = 7;
  writing.done = 3;
  writing.failed = 1;
  writing.retried = 1;
  writing.result = "failed";
  writing.last_row = "row 6 (capcode A 1000165, UNIT 06)";
  writing.error = "Time out on receiving SYN word! (banks 0-1 written, 2-6 as before: write again)";
  BoardStation idle;
  idle.number = 2;
  idle.port = "/dev/ttyUSB1";
  idle.step = "waiting for a pager";
  idle.step_ms = 42000;
  idle.done = 4;
  idle.result = "done";
  idle.last_row = "row 5 (capcode A 1000157, UNIT 05)";
  BoardView view{{writing, idle}, {}};
  view.totals.done_this_run = 7;
  view.totals.failed = 1;
  view.totals.retried = 1;
  view.totals.left = 32;
  view.totals.elapsed_ms = 95000;
  for (int i = 0; i < 7; ++i) view.totals.done_at_ms.push_back(20000 + i * 10000);
  return view;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(Board, FitsEveryWidthAndKeepsResultsAndCounts) {
  for (size_t width : {60u, 80u, 132u}) {
    SCOPED_TRACE(width);
    std::vector<std::string> lines = board_lines(bench_of_two(), width);
    for (const std::string& line : lines) EXPECT_LE(text_columns(line), width) << line;
    EXPECT_TRUE(has(lines, "    failed row 6 (capcode A 1000165, UNIT 06)"));
    EXPECT_TRUE(has(lines, "    done row 5 (capcode A 1000157, UNIT 05)"));
    EXPECT_TRUE(has(lines, "done 3 failed 1 retried 1"));
    EXPECT_TRUE(has(lines, "done 4 failed 0"));
    EXPECT_TRUE(has(lines, "-if00-port0  "));  // the port's end is what tells cables apart
    for (const char* total : {"done 7", "failed 1", "retried 1", "skipped 0", "interrupted 0", "left 32", "elapsed 1:35"})
      EXPECT_TRUE(has(lines, total)) << total;
    if (width < 132) {
      EXPECT_EQ(lines[0].rfind("1 \xE2\x80\xA6", 0), 0u) << lines[0];  // shortened from its start
    }
  }
  std::vector<std::string> wide = board_lines(bench_of_two(), 200);
  EXPECT_EQ(wide[0], "1 " + long_port + "  row 7: Writing options: Bank 3 2s  done 3 failed 1 retried 1");
  EXPECT_TRUE(has(wide, "Time out on receiving SYN word! (banks 0-1 written, 2-6 as before: write again)"));
}

// Below 60 columns: a station is its number, its last result and its step.
TEST(Board, NarrowTerminalsGetOneLinePerStation) {
  for (size_t width : {59u, 40u, 24u}) {
    SCOPED_TRACE(width);
    std::vector<std::string> lines = board_lines(bench_of_two(), width);
    for (const std::string& line : lines) EXPECT_LE(text_columns(line), width) << line;
    EXPECT_EQ(lines[0].rfind("1 failed: Writing", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("2 done: waiting", 0), 0u) << lines[1];
    EXPECT_FALSE(has(lines, "/dev/"));
  }
}

// Sixteen stations at 80x25: each station one line with its last result word
// in it, so the board fits the terminal's height and can be redrawn in place.
TEST(Board, ABoardTallerThanTheTerminalKeepsOneLinePerStation) {
  BoardView view = bench_of_two();
  for (int i = 3; i <= 16; ++i) {
    BoardStation s = view.stations[i % 2];
    s.number = i;
    view.stations.push_back(s);
  }
  std::vector<std::string> tall = board_lines(view, 79, 60);
  EXPECT_GT(tall.size(), 25u);
  std::vector<std::string> lines = board_lines(view, 79, 25);
  EXPECT_LE(lines.size(), 24u);
  for (const std::string& line : lines) EXPECT_LE(text_columns(line), 79u) << line;
  EXPECT_EQ(lines[0].rfind("1 failed \xE2\x80\xA6", 0), 0u) << lines[0];
  EXPECT_TRUE(has(lines, "done 3 failed 1 retried 1"));
  EXPECT_EQ(lines[1].rfind("2 done /dev/ttyUSB1  ", 0), 0u) << lines[1];
}

// The rate is over the last ten pagers, so a slow start does not linger,
// and there is none until a second pager is done.
TEST(Board, RateOverTheLastTenAndTheEtaFromIt) {
  EXPECT_LT(board_rate({}), 0);
  EXPECT_LT(board_rate({6000}), 0);
  EXPECT_LT(board_rate({6000, 6000}), 0);
  EXPECT_DOUBLE_EQ(board_rate({6000, 12000}), 10.0);
  std::vector<int64_t> slow_start = {600000};  // the first pager after ten minutes
  for (int i = 1; i <= 10; ++i) slow_start.push_back(600000 + i * 6000);
  EXPECT_DOUBLE_EQ(board_rate(slow_start), 10.0);

  BoardView view;
  view.totals.left = 25;
  view.totals.done_at_ms = {6000};
  EXPECT_FALSE(has(board_lines(view, 80), "pagers/min"));
  EXPECT_FALSE(has(board_lines(view, 80), "ETA"));
  view.totals.done_at_ms = slow_start;
  std::vector<std::string> lines = board_lines(view, 80);
  EXPECT_TRUE(has(lines, "10.0 pagers/min")) << lines.back();
  EXPECT_TRUE(has(lines, "ETA 2:30"));
}

TEST(Board, DoneCountsNameOtherRunsAndEarlierOnes) {
  BoardView view;
  view.totals.done_this_run = 2;
  view.totals.done_by_other_runs = 19;
  view.totals.done_before = 3;
  EXPECT_TRUE(has(board_lines(view, 132), "done 24 (2 this run, 19 by another run, 3 before)"));
  view.totals.done_by_other_runs = view.totals.done_before = 0;
  EXPECT_EQ(board_lines(view, 132)[0].rfind("done 2, failed 0", 0), 0u);
}

// Texts from the plan or the port are shown as glyphs, and a cut never splits a character.
TEST(Board, NoControlByteAndNoSplitCharacter) {
  BoardStation s;
  s.number = 1;
  s.port = "COM1";
  s.step = "step";
  s.result = "failed";
  s.last_row = "row 1 (\x1b[2J\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9)";
  for (size_t width = 60; width < 70; ++width)
    for (const std::string& line : board_lines({{s}, {}}, width)) {
      EXPECT_EQ(line.find('\x1b'), std::string::npos);
      EXPECT_NE(static_cast<unsigned char>(line.back()) & 0xC0, 0xC0u) << line;
    }
  EXPECT_TRUE(has(board_lines({{s}, {}}, 80), "\xE2\x86\x90[2J"));
  EXPECT_EQ(cut_start_to_columns("\xC3\xA9" "abcdef", 4), "\xE2\x80\xA6" "def");
  EXPECT_EQ(cut_to_columns("ab\xC3\xA9" "cd", 3), "ab\xC3\xA9");
}

}  // namespace

namespace {

// A row that failed and went back is counted as a failure where it failed
// and as a retry where it ended next; the error stays until that station's next row.
TEST(BoardTally, FailuresRetriesAndTheLastError) {
  using End = BoardTally::End;
  BoardTally tally;
  tally.row_started(1);
  tally.row_ended(1, 5, "row 6 (capcode A 1000165)", End::failed, "Time out on receiving SYN word!", 1000);
  tally.row_started(2);
  tally.row_ended(2, 5, "row 6 (capcode A 1000165)", End::done, "", 7000);
  tally.row_ended(2, 6, "row 7 (capcode A 1000173)", End::interrupted, "interrupted", 9000);
  BoardStation one;
  one.number = 1;
  BoardStation first = tally.completed(one);
  EXPECT_EQ(first.failed, 1);
  EXPECT_EQ(first.retried, 0);
  EXPECT_EQ(first.result, "failed");
  EXPECT_EQ(first.error, "Time out on receiving SYN word!");
  BoardStation two;
  two.number = 2;
  EXPECT_EQ(tally.completed(two).retried, 1);
  EXPECT_EQ(tally.completed(two).result, "interrupted");
  BoardTotals totals = tally.totals();
  EXPECT_EQ(totals.done_this_run, 1u);
  EXPECT_EQ(totals.failed, 1u);
  EXPECT_EQ(totals.retried, 1u);
  EXPECT_EQ(totals.interrupted, 1u);
  EXPECT_EQ(totals.done_at_ms, std::vector<int64_t>{7000});
  tally.row_started(1);
  EXPECT_EQ(tally.completed(one).error, "");
  EXPECT_EQ(tally.completed(one).result, "failed");  // the last result stays
}

}  // namespace
