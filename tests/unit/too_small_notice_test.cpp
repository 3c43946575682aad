#include "platform/too_small_notice.h"

#include <gtest/gtest.h>

namespace {

// The notice at any size: each line fits the width and no word is cut; with
// three rows or more it reads whole, on fewer the shorter forms that fit.
// "Esc quits" only where Esc does.
struct NoticeCase {
  int columns, rows;
  const char* text;  // the lines joined with spaces
  bool esc_quits = true;
};

const NoticeCase notice_cases[] = {
    {79, 24, "kpap needs a terminal of 80 x 25 characters; this one is 79 x 24: enlarge the window to go on.", false},
    {40, 1, "Needs 80x25, now 40x1", false},
    {79, 25, "kpap needs a terminal of 80 x 25 characters; this one is 79 x 25: enlarge the window to go on; Esc quits."},
    {40, 25, "kpap needs a terminal of 80 x 25 characters; this one is 40 x 25: enlarge the window to go on; Esc quits."},
    {40, 3, "kpap needs a terminal of 80 x 25 characters; this one is 40 x 3: enlarge the window to go on; Esc quits."},
    {40, 2, "Needs 80 x 25, now 40 x 2: enlarge the window to go on; Esc quits."},
    {40, 1, "Needs 80x25, now 40x1; Esc quits."},
    {120, 1, "kpap needs a terminal of 80 x 25 characters; this one is 120 x 1: enlarge the window to go on; Esc quits."},
    {20, 1, "80x25, now 20x1"},
    {10, 1, "80x25, now"},
};

TEST(TooSmallNotice, FitsEverySizeWithoutCuttingWords) {
  for (const NoticeCase& c : notice_cases) {
    std::vector<std::string> lines = too_small_notice(c.columns, c.rows, c.esc_quits, "terminal");
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), static_cast<size_t>(c.columns)) << line;
      EXPECT_NE(line.front(), ' ');
      joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_LE(lines.size(), static_cast<size_t>(c.rows));
    EXPECT_EQ(joined, c.text) << c.columns << " x " << c.rows;
  }
}

}  // namespace
