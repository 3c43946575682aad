// The banner and both settings pages of the real kpap, every row and every
// cell's colour as a terminal shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <vterm.h>

#include "tests/e2e/harness.h"
#include "tests/support/start_up_pages.h"

namespace {

const std::string BLANK(80, ' ');

std::string row_with(int column, const std::string& text) {
  std::string row(80, ' ');
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

// A run of cells with one attribute: columns first to last of a row.
struct Span {
  int row, first, last, attribute;
};

void expect_rows(const TerminalRun& run, const std::vector<std::string>& rows) {
  ASSERT_EQ(rows.size(), 25u);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(run_row(run, row), rows[static_cast<size_t>(row - 1)]) << "row " << row;
}

void expect_spans(const TerminalRun& run, const std::vector<Span>& spans) {
  for (const Span& s : spans)
    for (int column = s.first; column <= s.last; ++column)
      ASSERT_EQ(run_attr(run, column, s.row), s.attribute) << "column " << column << " row " << s.row;
}

const std::string TITLE = "                                  Kestrelwave                                   ";
const std::string HELP_MAIN[3] = {
    "F1-Load Config      F2-Save Config      F3-Read Options     F4-Write Options    ",
    "F5-Put the pager into service mode      F6-End service mode F7-Change COM port  ",
    "\x1e/\x1f/PgUp/PgDn       <Space>-Edit/Change <Esc>-Abort         F8-Use Default      ",
};
const std::string FOOTER = "  (C) 1996 Varodyne Technology Limited. All rights reserved.      COM port 1    ";

// What a settings page shows around its fields, and in which colours.
std::vector<std::string> page(const std::string& title, const std::vector<std::string>& fields) {
  std::vector<std::string> rows{TITLE, title, BLANK};
  for (const std::string& f : fields) rows.push_back(row_with(1, f));
  while (rows.size() < 21) rows.push_back(BLANK);
  rows.insert(rows.end(), {HELP_MAIN[0], HELP_MAIN[1], HELP_MAIN[2], FOOTER});
  return rows;
}

const std::vector<Span> PAGE_COLOURS = {
    {1, 1, 80, 27},  {2, 1, 80, 27},  {3, 1, 80, 7},   {4, 1, 80, 7},   {14, 1, 80, 7},  {21, 1, 80, 7},
    {22, 1, 80, 31}, {23, 1, 80, 31}, {24, 1, 80, 31}, {25, 1, 62, 62}, {25, 63, 76, 12}, {25, 77, 80, 7},
};

TEST(Screens, BannerRowByRowInNormalText) {
  TerminalRun run;
  ASSERT_TRUE(run_start(run, KPAP_BINARY));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_settle(run);  // row 18 can arrive before the rows below it
  std::vector<std::string> rows(25, BLANK);
  rows[6] = row_with(27, "Varodyne Technology Limited");
  rows[8] = row_with(23, "Kestrelwave Pager Address Programmer");
  rows[9] = row_with(27, "Varodyne Proprietary Format");
  rows[10] = row_with(31, "Customer Version 5A4");
  rows[12] = row_with(19, "Copyright 1996 Varodyne Technology Limited.");
  rows[17] = row_with(27, "Press any key to continue...");
  expect_rows(run, rows);
  for (int row = 1; row <= 25; ++row) expect_spans(run, {{row, 1, 80, 7}});

  // A function key only ends the banner; it does not start its command.
  run_key(run, KEY_F7);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  ASSERT_TRUE(run_wait_text(run, 67, 25, "COM port 1"));
}

TEST(Screens, BothPagesExactlyWithTheirColours) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  expect_rows(run, page("                               Pager Settings (1)                               ",
                        start_up_page_1_fields));
  expect_spans(run, PAGE_COLOURS);
  EXPECT_EQ(run.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);

  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  ASSERT_TRUE(run_wait_text(run, 67, 25, "COM port"));
  expect_rows(run, page("                               Pager Settings (2)                               ",
                        start_up_page_2_fields));
  expect_spans(run, PAGE_COLOURS);
}

// Each page keeps its own field; the cursor comes back to it with the page.
TEST(Screens, PagesKeepTheirFieldAndFieldsWrap) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  auto cursor_at = [&](int column, int row) {
    return run_wait(run, [&] { return run_cursor_column(run) == column && run_cursor_row(run) == row; });
  };
  run_key(run, KEY_UP);  // field 0 wraps to field 10
  ASSERT_TRUE(cursor_at(54, 14));
  run_key(run, KEY_PGUP);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  ASSERT_TRUE(cursor_at(54, 4));
  for (int i = 0; i < 9; ++i) run_key(run, KEY_DOWN);
  ASSERT_TRUE(cursor_at(54, 13));
  run_key(run, KEY_DOWN);  // field 9 wraps to field 0
  ASSERT_TRUE(cursor_at(54, 4));
  run_key(run, KEY_UP);
  ASSERT_TRUE(cursor_at(54, 13));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  ASSERT_TRUE(cursor_at(54, 14));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  ASSERT_TRUE(cursor_at(54, 13));
  EXPECT_EQ(run_beeps(run), 0);
}

}  // namespace
