/*
 * Checks what the program draws by reading back a virtual 80 by 25 screen: text, attributes,
 * cursor and sound. Most tests set the shared settings or port digit, call a drawing function and
 * compare either the whole screen, through the row builder and the attribute function below, or
 * single fields. Code that waits for a key needs one queued beforehand or supplied by the idle
 * hook, which also lets a test look at the screen in the middle of a wait. Screen rows and columns
 * count from 1, the vectors of expected rows from 0.
 */
#include <cstring>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/pages.h"
#include "tests/support/program_state.h"
#include "app/startup.h"
#include "link/link.h"
#include "link/link_state.h"
#include "platform/screen.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/start_up_pages.h"
#include "tests/support/key_script.h"

namespace {

using Screens = ProgramTest;

// These are compared as they stand, without full_row, so each must be exactly 80 characters wide.
// \x1E and \x1F are expected in the cells as bytes, not acted on as control codes.
const std::string help_main_rows[3] = {
    "F1-Load Config      F2-Save Config      F3-Read Options     F4-Write Options    ",
    "F5-Put the pager into service mode      F6-End service mode F7-Change COM port  ",
    "\x1E/\x1F/PgUp/PgDn       <Space>-Edit/Change <Esc>-Abort         F8-Use Default      ",
};
// Holds only while port_digit is '1'; a test that changes it cannot compare against this row.
const std::string footer_row =
    full_row("  (C) 1996 Varodyne Technology Limited. All rights reserved.      COM port 1");

// The attributes of a settings page: titles, fields and messages, help bar, footer.
int page_attr(int column, int row) {
  // PC text attributes: the low four bits are the foreground, the next three the background. 31 is
  // 0x1F, white on blue.
  if (row <= 2) return 27;
  if (row >= 22 && row <= 24) return 31;
  // The footer is drawn in two colours and ends at column 76, so the last four columns keep the
  // normal attribute 7.
  if (row == 25) return column <= 62 ? 62 : column <= 76 ? 12 : 7;
  return 7;
}

void expect_screen(const std::vector<std::string>& rows, int (*attr)(int, int)) {
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(virt_row(row), rows[row - 1]);
    for (int column = 1; column <= 80; ++column)
      if (virt_attr(column, row) != attr(column, row)) {
        ADD_FAILURE() << "column " << column << ": attribute " << virt_attr(column, row) << ", expected "
                      << attr(column, row);
        // One report for each row is enough; a wrong colour would otherwise fail up to 80 times.
        break;
      }
  }
}

// Lays out a full page: three title rows, fields from row 4, blanks up to row 21, the help bar on
// 22 to 24 and the footer on 25. There is room for 18 fields; more would push the help bar down
// and the result past 25 rows.
std::vector<std::string> page_rows(const char* title, std::vector<std::string> fields) {
  std::vector<std::string> rows = {
      full_row("                                  Kestrelwave"),
      full_row(std::string("                               ") + title),
      full_row(""),
  };
  for (std::string& f : fields) rows.push_back(full_row(f));
  while (rows.size() < 21) rows.push_back(full_row(""));
  for (const std::string& h : help_main_rows) rows.push_back(h);
  rows.push_back(footer_row);
  return rows;
}

TEST_F(Screens, BannerShowsItsSixLinesAndAnyKeyEndsIt) {
  // Queued before the call because show_banner waits for a key. The key has to be used up there,
  // or F5 would reach the main loop as a command.
  virt_key(KEY_F5);
  show_banner();
  EXPECT_EQ(virt_keys_waiting(), 0u);
  EXPECT_EQ(virt_cursor_shape(), 2);

  std::vector<std::string> rows(25, full_row(""));
  rows[6] = full_row("                          Varodyne Technology Limited");
  rows[8] = full_row("                      Kestrelwave Pager Address Programmer");
  rows[9] = full_row("                          Varodyne Proprietary Format");
  rows[10] = full_row("                              Customer Version 5A4");
  rows[12] = full_row("                  Copyright 1996 Varodyne Technology Limited.");
  rows[17] = full_row("                          Press any key to continue...");
  expect_screen(rows, [](int, int) { return 7; });
  // The prompt is on row 18, index 17 above, while the cursor is left one row lower, on row 19.
  EXPECT_EQ(virt_cursor_column(), 55);
  EXPECT_EQ(virt_cursor_row(), 19);
}

TEST_F(Screens, BannerWaitHidesTheCursor) {
  int shape = -1;
  // The hook runs while the banner waits, the only time the cursor is hidden: it notes the shape
  // and then supplies the key that ends the wait. A shape still at -1 would mean that the hook
  // never ran.
  virt_idle_hook = [&] {
    shape = virt_cursor_shape();
    virt_key(KEY_ENTER);
  };
  show_banner();
  EXPECT_EQ(shape, 0);
}

TEST_F(Screens, BothPagesWithStartUpValues) {
  // The last two arguments are where the cursor is left after drawing.
  draw_page_1(screens, 54, 4);
  expect_screen(page_rows("Pager Settings (1)", start_up_page_1_fields), page_attr);
  EXPECT_EQ(virt_cursor_column(), 54);
  EXPECT_EQ(virt_cursor_row(), 4);

  // Drawn over the first page, so anything of it left behind fails the comparison.
  draw_page_2(screens, 54, 9);
  expect_screen(page_rows("Pager Settings (2)", start_up_page_2_fields), page_attr);
  EXPECT_EQ(virt_cursor_column(), 54);
  EXPECT_EQ(virt_cursor_row(), 9);
}

TEST_F(Screens, ValuesAtTheirLimitsAndOutsideTheirLists) {
  settings.capcode_a = 8;
  settings.capcode_b = 2097151;
  settings.capcode_c = 9999999;
  settings.protocol_a = 2;
  settings.protocol_b = -1;
  settings.data_rate = 7;
  settings.esid = 12345678;
  settings.security_command = 0x7E;
  draw_page_1(screens, 54, 4);
  // The figure in brackets agrees with the remainder after dividing by 8: 8 gives 0, and both
  // 2097151 and 9999999 give 7.
  EXPECT_EQ(virt_text_at(55, 4, 12), "0000008 (0) ");
  EXPECT_EQ(virt_text_at(55, 5, 12), "2097151 (7) ");
  EXPECT_EQ(virt_text_at(55, 6, 12), "9999999 (7) ");
  // A choice past the end of its list or below zero is shown as Error and must not be used as an
  // index.
  EXPECT_EQ(virt_text_at(55, 7, 18), "Error             ");
  EXPECT_EQ(virt_text_at(55, 8, 18), "Error             ");
  EXPECT_EQ(virt_text_at(55, 10, 18), "Error             ");
  EXPECT_EQ(virt_text_at(55, 13, 9), "12345678 ");
  EXPECT_EQ(virt_text_at(55, 14, 9), "7E (Hex) ");

  settings.security_command = -1;
  settings.in_range_timeout = 32767;
  settings.key_beep = -32768;
  draw_page_1(screens, 54, 4);
  // -1 is shown as its 16-bit pattern, four digits, where 0x7E above takes two.
  EXPECT_EQ(virt_text_at(55, 14, 10), "FFFF (Hex)");
  // The timeout and the key beep are on the second page, so it has to be drawn for them to show.
  draw_page_2(screens, 54, 4);
  EXPECT_EQ(virt_text_at(55, 9, 6), "Error ");
  EXPECT_EQ(virt_text_at(55, 10, 6), "Error ");
}

// Names come from a pager or a file: every byte is a glyph, none moves the
// cursor or beeps, and exactly 16 are shown whatever follows them.
TEST_F(Screens, NamesShowExactlyTheirSixteenBytesAsGlyphs) {
  const uint8_t odd_name[17] = {'A', 0, 7, 8, 10, 13, 27, '%', 's', 0x1E, 0xFF, 'B', 'C', 'D', 'E', 'F', 'Z'};
  // Copies 17 bytes so that 'Z' follows the name directly; output that runs on to a terminator
  // would show it. The zero in second place catches output that stops too early, and the %s a name
  // used as a format.
  std::memcpy(settings.customer_name, odd_name, 17);
  std::memcpy(settings.user_name, "ABCDEFGHIJKLMNOP", 16);
  draw_page_2(screens, 54, 4);
  std::string shown = virt_text_at(56, 4, 16);
  // Built with its length, since the zero byte would otherwise end the expected string after 'A'.
  EXPECT_EQ(shown, std::string(reinterpret_cast<const char*>(odd_name), 16));
  EXPECT_EQ(virt_text_at(55, 4, 1), "[");
  EXPECT_EQ(virt_text_at(72, 4, 9), "]        ");
  EXPECT_EQ(virt_row(5), full_row("B. User name                                        : [ABCDEFGHIJKLMNOP]"));
  EXPECT_EQ(virt_row(6), full_row("C. Data polarity                                    : Normal"));
  EXPECT_EQ(virt_bells(), 0);
}

TEST_F(Screens, DrawingClearsAnEarlierMessage) {
  draw_page_1(screens, 54, 4);
  con_goto(1, 20);
  con_attr(15);
  con_print("Time out on receiving data!");
  con_attr(7);
  draw_page_1(screens, 54, 4);
  EXPECT_EQ(virt_row(20), full_row(""));
  // A blank in attribute 15 looks like one in 7 when only the text is read, so the attribute is
  // checked too.
  EXPECT_EQ(virt_attr(1, 20), 7);
}

TEST_F(Screens, FooterAloneRewritesOnlyColumnsOneToSeventySixOfRowTwentyFive) {
  // An attribute and a character the footer does not use mark each cell it leaves alone.
  con_attr(0x4E);
  for (int row = 1; row <= 25; ++row) {
    con_goto(1, row);
    con_print("%s", std::string(row < 25 ? 80 : 79, '#').c_str());  // 80 on row 25 would scroll
  }
  port_digit = '2';
  draw_footer(screens);
  // Columns 77 to 79 keep their fill. Column 80 is blank because the fill stopped at 79 on this
  // row, not because the footer cleared it.
  EXPECT_EQ(virt_row(25),
            "  (C) 1996 Varodyne Technology Limited. All rights reserved.      COM port 2### ");
  EXPECT_EQ(virt_attr(62, 25), 62);
  EXPECT_EQ(virt_attr(63, 25), 12);
  EXPECT_EQ(virt_attr(76, 25), 12);
  EXPECT_EQ(virt_attr(77, 25), 0x4E);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(virt_row(row), std::string(80, '#'));
  EXPECT_EQ(virt_cursor_column(), 77);
  EXPECT_EQ(virt_cursor_row(), 25);
}

TEST_F(Screens, EachHelpBarFillsRowsTwentyTwoToTwentyFourInAttributeThirtyOne) {
  const std::string blank(80, ' ');
  const std::string confirm = full_row("                    <Enter>-Confirm     <Esc>-Abort");
  struct Bar {
    const char* name;
    void (*show)();
    std::string rows[3];
  };
  const Bar bars[] = {
      {"main", help_main, {help_main_rows[0], help_main_rows[1], help_main_rows[2]}},
      {"entry", help_entry, {blank, blank, confirm}},
      {"text", help_text, {full_row("                                        F3-Clear            F4-Set Default"), blank, confirm}},
      {"esid", help_esid, {full_row("F1-ESID Generation"), blank, full_row("                                        <Esc>-Abort")}},
  };
  for (const Bar& bar : bars) {
    SCOPED_TRACE(bar.name);
    help_main();  // a different bar first: nothing of it may remain
    help_esid();
    // A bar that drew in the current attribute instead of setting its own would show up in 0x70.
    // Afterwards the attribute has to be 7, not the 0x70 found.
    con_attr(0x70);
    bar.show();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(virt_row(22 + i), bar.rows[i]);
      for (int column = 1; column <= 80; ++column) ASSERT_EQ(virt_attr(column, 22 + i), 31) << column;
    }
    EXPECT_EQ(virt_cursor_column(), 1);
    EXPECT_EQ(virt_cursor_row(), 25);
    EXPECT_EQ(screen_attr, 7);
  }
}

TEST_F(Screens, BeepIsOneTwentiethOfASecondAtOneKilohertz) {
  beep();
  ASSERT_EQ(virt_tones().size(), 1u);
  EXPECT_EQ(virt_tones()[0].hertz, 1000);
  EXPECT_EQ(virt_tones()[0].duration_us, 50000u);
}

TEST_F(Screens, RunStartsOnComOneShowsTheBannerAndLeavesACleanScreen) {
  // Leaves values behind that the run must replace: an empty record and port 2.
  settings = PagerSettings{};
  port_digit = '2';
  bool keepalive_in_loop = false;
  std::string title_in_loop, capcode_in_loop, footer_in_loop;
  virt_keys({KEY_F5});  // ends the banner, starts nothing
  virt_idle_hook = [&] {
    // Looks once only. The queued F5 ends the banner without a wait, so the first idle moment is
    // in the main loop; a later one must not overwrite what was noted.
    if (!title_in_loop.empty()) return;
    keepalive_in_loop = virt_wait_sources();
    title_in_loop = virt_row(2);
    capcode_in_loop = virt_row(4);
    footer_in_loop = virt_text_at(63, 25, 14);
    // Ends the main loop, so that kpap_run returns.
    virt_key(KEY_ESC);
  };
  EXPECT_EQ(kpap_run(), 0);
  EXPECT_EQ(title_in_loop, full_row("                               Pager Settings (1)"));
  EXPECT_TRUE(keepalive_in_loop);
  EXPECT_FALSE(virt_wait_sources());  // nothing runs in the waits after the run
  EXPECT_TRUE(virt_numlock());
  EXPECT_EQ(footer_in_loop, "    COM port 1");  // the run's own state, whatever the tests' was
  EXPECT_NE(capcode_in_loop.find("1111"), std::string::npos) << capcode_in_loop;  // the default record
  // The checks from here on are about what is left to whoever uses the screen next: blank rows,
  // attribute 7, the cursor at the top left and visible again.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(virt_row(row), full_row("")) << row;
  EXPECT_EQ(virt_attr(1, 1), 7);
  EXPECT_EQ(virt_attr(80, 25), 7);
  EXPECT_EQ(virt_cursor_column(), 1);
  EXPECT_EQ(virt_cursor_row(), 1);
  EXPECT_EQ(virt_cursor_shape(), 2);
  EXPECT_EQ(virt_beeps(), 0);
}

}  // namespace
