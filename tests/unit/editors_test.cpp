/*
 * Drives the field editors of the two settings pages with scripted keys and checks the stored
 * setting, the beeps and the screen cells. edit_field draws a page, queues the keys and calls
 * dispatch_field, which picks the editor by page and row; the expect_ helpers then check what it
 * left on the screen. Entry fields collect digits or characters until Enter or Esc, while choice
 * fields step to the next value on a single Space. The tests share the global settings and the
 * virtual screen, so the loops over cases reset the program state wherever a case must start from
 * the defaults. Tests that look at an open entry let the keys run out and catch VirtualHalt.
 */
#include <cstring>
#include <string>
#include <vector>

#include "app/pages.h"
#include "tests/support/program_state.h"
#include "editors/editors.h"
#include "platform/screen.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/key_script.h"

namespace {

using Keys = std::vector<KeyCode>;

// Joins key lists in order, so that typed text and special keys can be mixed in one script.
Keys cat(std::initializer_list<Keys> parts) {
  Keys keys;
  for (const Keys& p : parts) keys.insert(keys.end(), p.begin(), p.end());
  return keys;
}

// Draws the page and hands the field on row its keys as the key loop would:
// the first is waiting, the others arrive one at a time as the editor waits.
void edit_field(int page, int row, const Keys& keys) {
  // Starts from the solid block that expect_field_closed looks for, so an editor that changes the
  // shape has to put it back. keys must hold at least one key, since the first is queued before
  // the editor runs.
  con_cursor(1);
  settings_pages[page].draw(screens, 54, row);
  virt_key(keys.front());
  for (size_t i = 1; i < keys.size(); ++i) press({keys[i]});
  dispatch_field(screens, page, 54, row);
}

// What every editor leaves behind: cursor back on the row, attribute 7, solid block.
void expect_field_closed(int row) {
  EXPECT_EQ(virt_cursor_column(), 54);
  EXPECT_EQ(virt_cursor_row(), row);
  EXPECT_EQ(virt_cursor_shape(), 1);
  EXPECT_EQ(screen_attr, 7);
}

// The value from column 55, and nothing left of the entry bar, nor in the blank before it.
void expect_value_area(int row, const std::string& shown) {
  // Covers columns 54 to 72: one blank and 18 cells for the value. shown may be at most 18
  // characters long, because the padding count is unsigned and would wrap.
  EXPECT_EQ(virt_text_at(54, row, 19), " " + shown + std::string(18 - shown.size(), ' '));
  for (int column = 54; column <= 72; ++column) ASSERT_EQ(virt_attr(column, row), 7) << column;
}

using Editors = ProgramTest;

// The accepted range is 8 to 2097151, and anything outside it, like Esc, brings back the old value
// 1111 with one beep. The digit in parentheses is the capcode modulo 8: 1234 = 154 * 8 + 2 shows
// (2). Keys that cannot be used inside the entry beep one by one without ending it, so 1, 2, two
// keypad digits, x, 3 and 4 store 1234 with three beeps. Backspace on an empty entry is silent.
TEST_F(Editors, CapcodeEntry) {
  struct Case {
    const char* what;
    Keys keys;
    int32_t stored;
    int beeps;
    std::string shown;
  };
  const Case cases[] = {
      {"leading zeros", keys_of("0000008\r"), 8, 0, "0000008 (0)"},
      {"highest", keys_of("2097151\r"), 2097151, 0, "2097151 (7)"},
      {"below the range", keys_of("7\r"), 1111, 1, "0001111 (7)"},
      {"above the range", keys_of("2097152\r"), 1111, 1, "0001111 (7)"},
      {"seven nines", keys_of("9999999\r"), 1111, 1, "0001111 (7)"},
      {"an eighth digit is refused", keys_of("12345678\r"), 1234567, 1, "1234567 (7)"},
      {"at the limit Backspace still acts", keys_of("1234567\b8\r"), 1234568, 0, "1234568 (0)"},
      {"Backspace in the middle", keys_of("129\b5\r"), 125, 0, "0000125 (5)"},
      {"empty entry counts as 0", keys_of("5\b\r"), 1111, 1, "0001111 (7)"},
      {"Backspace on an empty entry", keys_of("1\b\b42\r"), 42, 0, "0000042 (2)"},
      {"Esc after digits", keys_of("123\x1b"), 1111, 1, "0001111 (7)"},
      {"a letter first: no entry", keys_of("a"), 1111, 1, "0001111 (7)"},
      {"Backspace first: no entry", keys_of("\b"), 1111, 1, "0001111 (7)"},
      {"keypad digit first", {KEY_PAD_7}, 1111, 1, "0001111 (7)"},
      {"keypad digits and letters inside", cat({keys_of("12"), {KEY_PAD_8, KEY_PAD_0}, keys_of("x34\r")}), 1234, 3,
       "0001234 (2)"},
      {"function key inside", cat({keys_of("99"), {KEY_F1, KEY_UP}, keys_of("\r")}), 99, 2, "0000099 (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    edit_field(0, 4, c.keys);
    EXPECT_EQ(settings.capcode_a, c.stored);
    EXPECT_EQ(virt_beeps(), c.beeps);
    EXPECT_EQ(virt_keys_waiting(), 0u);
    expect_value_area(4, c.shown);
    expect_field_closed(4);
    // The page's own help is back on row 24, where the entry had put its Enter and Esc help.
    EXPECT_EQ(virt_text_at(1, 24, 14), "\x1E/\x1F/PgUp/PgDn ");
  }
}

TEST_F(Editors, CapcodeEntryBarWhileTyping) {
  draw_page_1(screens, 54, 5);
  virt_key(ascii_key_code('4'));
  press_text("2");
  // The script ends without Enter or Esc, so the call ends in VirtualHalt and the screen stays as
  // it was in the middle of the entry.
  EXPECT_THROW(dispatch_field(screens, 0, 54, 5), VirtualHalt);
  EXPECT_EQ(virt_text_at(54, 5, 20), " 42                 ");
  for (int column = 55; column <= 72; ++column) ASSERT_EQ(virt_attr(column, 5), 112) << column;
  EXPECT_EQ(virt_attr(73, 5), 7);
  // The entry starts at column 55, so two digits put the cursor at 57.
  EXPECT_EQ(virt_cursor_column(), 57);
  EXPECT_EQ(virt_cursor_shape(), 2);
  EXPECT_EQ(virt_row(24), full_row("                    <Enter>-Confirm     <Esc>-Abort"));
}

TEST_F(Editors, CapcodeCarriesTheFourthAddressAlongWhateverTheKey) {
  // One refused first key, one accepted value, one entry left with Esc and one value below the
  // range: capcode D must end equal to C after each, whether or not C itself changed.
  const Keys cases[] = {keys_of("x"), keys_of("1000\r"), keys_of("5\x1b"), keys_of("3\r")};
  for (const Keys& keys : cases) {
    reset_program_state();
    settings.capcode_d = 77;
    edit_field(0, 6, keys);
    EXPECT_EQ(settings.capcode_d, settings.capcode_c);
  }
  // Capcodes A and B leave it alone.
  reset_program_state();
  settings.capcode_d = 77;
  edit_field(0, 4, keys_of("1000\r"));
  edit_field(0, 5, keys_of("1000\r"));
  EXPECT_EQ(settings.capcode_d, 77);
}

// The accepted range is hex 01 to 7E, and a refused value brings back the old 0x12 with one beep.
// At most two digits fit, so "4a5" beeps at the 5 and stores 0x4A; the g in "6g1" beeps and is
// skipped, which leaves 0x61. Keypad digits count here, whereas the capcode entry refuses them.
TEST_F(Editors, SecurityCommandEntry) {
  struct Case {
    const char* what;
    Keys keys;
    int16_t stored;
    int beeps;
    std::string shown;
  };
  const Case cases[] = {
      {"lower-case digit shown upper case", keys_of("7e\r"), 0x7E, 0, "7E (Hex)"},
      {"highest plus one", keys_of("7F\r"), 0x12, 1, "12 (Hex)"},
      {"zero", keys_of("0\r"), 0x12, 1, "12 (Hex)"},
      {"two zeros", keys_of("00\r"), 0x12, 1, "12 (Hex)"},
      {"lowest", keys_of("01\r"), 0x01, 0, "01 (Hex)"},
      {"one digit", keys_of("A\r"), 0x0A, 0, "0A (Hex)"},
      {"empty after Backspace", keys_of("5\b\r"), 0x12, 1, "12 (Hex)"},
      {"a third digit is refused", keys_of("4a5\r"), 0x4A, 1, "4A (Hex)"},
      {"Esc", keys_of("3\x1b"), 0x12, 1, "12 (Hex)"},
      {"keypad digits are digits here", {KEY_PAD_7, KEY_PAD_0, KEY_ENTER}, 0x70, 0, "70 (Hex)"},
      {"a non-digit inside", keys_of("6g1\r"), 0x61, 1, "61 (Hex)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    edit_field(0, 14, c.keys);
    EXPECT_EQ(settings.security_command, c.stored);
    EXPECT_EQ(virt_beeps(), c.beeps);
    EXPECT_EQ(virt_keys_waiting(), 0u);
    expect_value_area(14, c.shown);
    expect_field_closed(14);
  }
}

TEST_F(Editors, SecurityCommandRefusedFirstKeyRedisplaysNothing) {
  draw_page_1(screens, 54, 14);
  con_goto(55, 14);
  // Overwrites the drawn value with a mark that any redisplay of the field would replace, so
  // finding it afterwards shows that the refused key drew nothing.
  con_print("##");
  virt_key(ascii_key_code('g'));
  dispatch_field(screens, 0, 54, 14);
  EXPECT_EQ(virt_beeps(), 1);
  EXPECT_EQ(virt_text_at(55, 14, 8), "## (Hex)");
  EXPECT_EQ(settings.security_command, 0x12);
}

// The sign takes one of the seven places, so -1 prints as -000001, and its remainder modulo 8
// keeps the sign and shows as (-1).
TEST_F(Editors, ShowNumberPrintsSevenDigitsAndTheFrame) {
  const struct {
    int32_t value;
    const char* shown;
  } cases[] = {{8, "0000008 (0)"}, {9999999, "9999999 (7)"}, {65536, "0065536 (0)"}, {-1, "-000001 (-1)"}};
  for (const auto& c : cases) {
    con_goto(55, 4);
    // Fills the 18 cells with text in the entry bar's attribute first, so that any cell
    // show_number fails to rewrite is noticed.
    con_attr(112);
    con_print("%s", std::string(18, 'x').c_str());
    // Takes the row before the column, the reverse of con_goto, and the column is that of the
    // blank before the value.
    show_number(4, 54, c.value);
    expect_value_area(4, c.shown);
    EXPECT_EQ(virt_cursor_column(), 54);
  }
}

// Space moves to the next value and wraps after the last; every other key tried here beeps and
// leaves the value alone. Stored values outside the list must still step to a valid one. The
// results fit adding one and taking the remainder by the number of choices: 7 with seven in-range
// choices gives 8 mod 7 = 1, and 32767 with four alert choices gives 32768 mod 4 = 0. Negative
// values go to 0. Protocol also passes over 2, so 1 goes to 3.
TEST_F(Editors, ChoiceFields) {
  struct Case {
    const char* what;
    int page;
    int row;
    // A pointer to member, so one loop can set and check a different setting in each row.
    int16_t PagerSettings::*field;
    int16_t start;
    Keys keys;
    int16_t stored;
    int beeps;
    const char* shown;
  };
  const Keys space = keys_of(" ");
  const Case cases[] = {
      {"protocol 3 to 0", 0, 7, &PagerSettings::protocol_a, 3, space, 0, 0, "Numeric (_U -][) "},
      {"protocol 0 to 1", 0, 8, &PagerSettings::protocol_b, 0, space, 1, 0, "Numeric (ABCDE ) "},
      {"protocol 1 skips 2", 0, 9, &PagerSettings::protocol_c, 1, space, 3, 0, "Alphanumeric     "},
      {"protocol stored 2", 0, 7, &PagerSettings::protocol_a, 2, space, 3, 0, "Alphanumeric     "},
      {"protocol stored 4", 0, 7, &PagerSettings::protocol_a, 4, space, 1, 0, "Numeric (ABCDE ) "},
      {"protocol negative", 0, 7, &PagerSettings::protocol_a, -32768, space, 0, 0, "Numeric (_U -][) "},
      {"protocol Enter", 0, 7, &PagerSettings::protocol_a, 3, keys_of("\r"), 3, 1, "Alphanumeric     "},
      {"data rate 1 to 0", 0, 10, &PagerSettings::data_rate, 1, space, 0, 0, "512 bps          "},
      {"data rate 0 to 1", 0, 10, &PagerSettings::data_rate, 0, space, 1, 0, "1200 bps         "},
      {"data rate stored 2", 0, 10, &PagerSettings::data_rate, 2, space, 1, 0, "1200 bps         "},
      {"error entry 2 steps to 1", 0, 11, &PagerSettings::news_reception, 2, space, 1, 0, "Enable           "},
      {"reminder 1 to 0", 0, 12, &PagerSettings::unread_reminder, 1, space, 0, 0, "Disable          "},
      {"a letter", 0, 12, &PagerSettings::unread_reminder, 0, keys_of("e"), 0, 1, "Disable          "},
      {"polarity", 1, 6, &PagerSettings::data_polarity, 1, space, 0, 0, "Inverted         "},
      {"news bank", 1, 7, &PagerSettings::news_bank_mode, 0, space, 1, 0, "Mail drop        "},
      {"news error", 1, 8, &PagerSettings::news_error_mode, 1, space, 0, 0, "Receive          "},
      {"key beep", 1, 9, &PagerSettings::key_beep, -1, space, 0, 0, "Disable          "},
      {"in range 6 to 0", 1, 10, &PagerSettings::in_range_timeout, 6, space, 0, 0, "Always off       "},
      {"in range error 7 to 1", 1, 10, &PagerSettings::in_range_timeout, 7, space, 1, 0, "Simultaneous     "},
      {"in range 4 to 5", 1, 10, &PagerSettings::in_range_timeout, 4, space, 5, 0, "8 minutes        "},
      {"reminder timer 3 to 0", 1, 11, &PagerSettings::reminder_timer, 3, space, 0, 0, "2 minutes        "},
      {"scroll delay 2 to 3", 1, 12, &PagerSettings::scroll_delay, 2, space, 3, 0, "10 seconds       "},
      {"alert 3 to 0", 1, 13, &PagerSettings::alert_duration, 3, space, 0, 0, "4 seconds        "},
      {"alert huge", 1, 13, &PagerSettings::alert_duration, 32767, space, 0, 0, "4 seconds        "},
      {"a digit", 1, 13, &PagerSettings::alert_duration, 2, keys_of("1"), 2, 1, "8 seconds        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    settings.*c.field = c.start;
    edit_field(c.page, c.row, c.keys);
    EXPECT_EQ(settings.*c.field, c.stored);
    EXPECT_EQ(virt_beeps(), c.beeps);
    EXPECT_EQ(virt_keys_waiting(), 0u);
    // For a refused key only the stored value, the beep and the closed field are checked; shown is
    // not compared.
    if (c.beeps == 0) expect_value_area(c.row, c.shown);
    expect_field_closed(c.row);
  }
}

TEST_F(Editors, ProtocolStepsThreeZeroOneThree) {
  // The page is drawn only once, so each later text must come from the editor itself. The first
  // Space shows the name of value 0 because protocol_a starts at its default of 3.
  draw_page_1(screens, 54, 7);
  const char* const shown[] = {"Numeric (_U -][) ", "Numeric (ABCDE ) ", "Alphanumeric     "};
  for (const char* s : shown) {
    virt_key(KEY_SPACE);
    dispatch_field(screens, 0, 54, 7);
    EXPECT_EQ(virt_text_at(55, 7, 17), s);
  }
  EXPECT_EQ(settings.protocol_a, 3);
}

TEST_F(Editors, ProtocolCCarriesProtocolDAlongWhateverTheKey) {
  // The space bar changes protocol C and q is refused, yet D must equal C after both.
  for (KeyCode k : {KEY_SPACE, ascii_key_code('q')}) {
    reset_program_state();
    settings.protocol_d = 1;
    edit_field(0, 9, {k});
    EXPECT_EQ(settings.protocol_d, settings.protocol_c);
  }
}

// With rate_fixed set, even Space neither steps nor beeps. Without the flag a stored 2 would step
// to 1, as the "data rate stored 2" row of ChoiceFields shows. The state is not reset between the
// keys, so the beep count covers all of them so far.
TEST_F(Editors, FixedDataRateSwallowsEveryKeySilently) {
  settings.rate_fixed = 1;
  settings.data_rate = 2;
  for (KeyCode k : {KEY_SPACE, KEY_ENTER, ascii_key_code('z')}) {
    edit_field(0, 10, {k});
    EXPECT_EQ(settings.data_rate, 2);
    EXPECT_EQ(virt_beeps(), 0);
    EXPECT_EQ(virt_keys_waiting(), 0u);
    EXPECT_EQ(virt_text_at(55, 10, 17), "2400 bps         ");
  }
}

TEST_F(Editors, RowWithoutAFieldRefusesTheKey) {
  draw_page_2(screens, 54, 4);
  virt_key(KEY_SPACE);
  // Page index 1 has no field on row 14. The key must still be taken from the queue, otherwise the
  // key loop would meet it again.
  dispatch_field(screens, 1, 54, 14);
  EXPECT_EQ(virt_beeps(), 1);
  EXPECT_EQ(virt_keys_waiting(), 0u);
}

// Sixteen different characters fill a name exactly, so a shift or an overwrite shows at its
// position.
const char* const letters = "ABCDEFGHIJKLMNOP";

// Space opens the editor at position 0 and typing overwrites; positions run to 16, just past the
// last character, where typing only beeps. Backspace and Del pull the tail left and put a blank at
// the end: two Rights, Backspace and # remove B, then overwrite C, giving "A#DEF". F3 blanks the
// name and returns to position 0, but Esc still restores the old one. F4 stores the row's default
// and closes the editor without Enter. Each of the nine keys without a use beeps once.
TEST_F(Editors, NameEditor) {
  struct Case {
    const char* what;
    int row;
    Keys keys;
    const char* stored;
    int beeps;
  };
  const Case cases[] = {
      {"overwrite from the start", 4, keys_of(" xyz\r"), "xyzDEFGHIJKLMNOP", 0},
      {"Space inside is a blank", 4, keys_of("  \r"), " BCDEFGHIJKLMNOP", 0},
      {"sixteen typed, a seventeenth refused", 4, keys_of(" abcdefghijklmnopq\r"), "abcdefghijklmnop", 1},
      {"End then Backspace", 4, cat({keys_of(" "), {KEY_END, KEY_BACKSPACE, KEY_ENTER}}), "ABCDEFGHIJKLMNO ", 0},
      {"Backspace shifts the tail left", 4, cat({keys_of(" "), {KEY_RIGHT, KEY_RIGHT, KEY_BACKSPACE}, keys_of("#\r")}),
       "A#DEFGHIJKLMNOP ", 0},
      {"Backspace at 0", 4, cat({keys_of(" "), {KEY_BACKSPACE, KEY_ENTER}}), letters, 0},
      {"Del at 0", 4, cat({keys_of(" "), {KEY_DEL, KEY_ENTER}}), "BCDEFGHIJKLMNOP ", 0},
      {"Del keeps the position", 4, cat({keys_of(" "), {KEY_RIGHT, KEY_DEL}, keys_of("*\r")}), "A*DEFGHIJKLMNOP ", 0},
      {"Del at 16", 4, cat({keys_of(" "), {KEY_END, KEY_DEL, KEY_ENTER}}), letters, 0},
      {"Home, Left at 0, Right at 16", 4,
       cat({keys_of(" "), {KEY_END, KEY_RIGHT, KEY_LEFT}, keys_of("p"), {KEY_HOME, KEY_LEFT}, keys_of("a\r")}),
       "aBCDEFGHIJKLMNOp", 0},
      {"typing at 16", 4, cat({keys_of(" "), {KEY_END}, keys_of("z\r")}), letters, 1},
      {"F3 then Enter", 4, cat({keys_of(" ab"), {KEY_F3, KEY_ENTER}}), "                ", 0},
      {"F3 then typing", 4, cat({keys_of(" ab"), {KEY_F3}, keys_of("c\r")}), "c               ", 0},
      {"F3 then Esc", 4, cat({keys_of(" "), {KEY_F3, KEY_ESC}}), letters, 1},
      {"Esc", 4, keys_of(" xyz\x1b"), letters, 1},
      {"F4 on the customer row", 4, cat({keys_of(" xyz"), {KEY_F4}}), "    VARODYNE    ", 0},
      {"F4 on the user row", 5, cat({keys_of(" xyz"), {KEY_F4}}), "  KESTRELWAVE   ", 0},
      {"keypad digits are characters", 4, cat({keys_of(" "), {KEY_PAD_1, KEY_PAD_0, KEY_ENTER}}), "10CDEFGHIJKLMNOP",
       0},
      {"keys without an entry", 4,
       cat({keys_of(" "), {KEY_TAB, KEY_F1, KEY_F5, KEY_UP, KEY_PGDN, KEY_INS, KEY_CTRL_B, 0x0080, 0x537F}, keys_of("\r")}),
       letters, 9},
      {"a letter without Space", 4, keys_of("x"), letters, 1},
      {"Enter without Space", 5, keys_of("\r"), letters, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    std::memcpy(settings.customer_name, letters, 16);
    std::memcpy(settings.user_name, letters, 16);
    edit_field(1, c.row, c.keys);
    uint8_t* field = c.row == 4 ? settings.customer_name : settings.user_name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 16), c.stored);
    // The name is 16 bytes padded with blanks, followed by a zero byte that must survive every way
    // of leaving the editor.
    EXPECT_EQ(field[16], 0);
    EXPECT_EQ(virt_beeps(), c.beeps);
    EXPECT_EQ(virt_keys_waiting(), 0u);
    // The page is redrawn: the stored name, the main help bar, the cursor on the row.
    EXPECT_EQ(virt_text_at(55, c.row, 18), std::string("[") + c.stored + "]");
    for (int column = 55; column <= 72; ++column) ASSERT_EQ(virt_attr(column, c.row), 7) << column;
    EXPECT_EQ(virt_text_at(1, 22, 14), "F1-Load Config");
    expect_field_closed(c.row);
  }
}

TEST_F(Editors, NameEditorWhileOpen) {
  std::memcpy(settings.user_name, letters, 16);
  draw_page_2(screens, 54, 5);
  virt_key(KEY_SPACE);
  press({KEY_RIGHT, KEY_RIGHT});
  press_text("z");
  // The keys run out before Enter or Esc, so the editor is still open when the screen is checked.
  EXPECT_THROW(dispatch_field(screens, 1, 54, 5), VirtualHalt);
  EXPECT_EQ(virt_text_at(55, 5, 18), "[ABzDEFGHIJKLMNOP]");
  EXPECT_EQ(virt_attr(55, 5), 7);
  for (int column = 56; column <= 71; ++column) ASSERT_EQ(virt_attr(column, 5), 112) << column;
  EXPECT_EQ(virt_attr(72, 5), 7);
  // The name starts at column 56, after the bracket. Two Rights and one typed character lead to
  // position 3, so the cursor is at 59.
  EXPECT_EQ(virt_cursor_column(), 59);
  EXPECT_EQ(virt_cursor_shape(), 2);
  EXPECT_EQ(virt_row(22), full_row("                                        F3-Clear            F4-Set Default"));
}

// A name from a pager or a file may hold a zero byte among its 16, and
// anything in its 17th: it is edited as its 16 bytes and written back with
// the zero byte, and nothing beyond the 17 bytes is touched.
TEST_F(Editors, NameWithOutsideBytes) {
  const uint8_t odd[17] = {'A', 0, 'C', 7, 10, 13, 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0xFF, 'Z'};
  struct Case {
    Keys keys;
    uint8_t last;  // byte 16 afterwards
  };
  // Enter writes the name back and sets byte 16 to zero, even when nothing was edited; Esc writes
  // nothing, so the Z stays.
  const Case cases[] = {{keys_of(" \r"), 0}, {keys_of(" \x1b"), 'Z'}, {cat({keys_of(" "), {KEY_END, KEY_ENTER}}), 0}};
  for (const Case& c : cases) {
    reset_program_state();
    std::memcpy(settings.customer_name, odd, 17);
    // The copy is taken after the odd name is put in, so a difference in the compared fields can
    // only come from the editor.
    const PagerSettings before = settings;
    edit_field(1, 4, c.keys);
    EXPECT_EQ(std::memcmp(settings.customer_name, odd, 16), 0);
    EXPECT_EQ(settings.customer_name[16], c.last);
    EXPECT_EQ(std::memcmp(settings.opt_block, before.opt_block, sizeof before.opt_block), 0);
    EXPECT_EQ(std::memcmp(settings.user_name, before.user_name, sizeof before.user_name), 0);
    // The length is given explicitly because the zero at index 1 would otherwise end the string.
    // Control bytes must appear as cells of their own: 10 and 13 may not move the cursor, and 7
    // may not ring the bell.
    EXPECT_EQ(virt_text_at(56, 4, 16), std::string(reinterpret_cast<const char*>(odd), 16));
    EXPECT_EQ(virt_bells(), 0);
  }
}

}  // namespace
