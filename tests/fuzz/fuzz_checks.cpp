/*
 * Judges the virtual screen and the settings record after a fuzz target has driven the program,
 * and aborts on the first broken rule. fuzz_reset has to run before any page check: its first call
 * keeps a reference copy of the bottom four rows, which later checks compare against. A page check
 * then reads the global screen cells and settings, so it judges whatever the program left there.
 * Records are compared through their stored bytes rather than as structs.
 */
#include "tests/fuzz/fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/pages.h"
#include "tests/support/program_state.h"
#include "link/link_state.h"
#include "platform/screen.h"
#include "platform/virtual/virtual_platform.h"
#include "settings/pager_settings.h"
#include "tests/support/program_state.h"

// The detail and its colon appear only when there is a detail. abort runs no atexit handlers, so
// clean-up a target registered there is skipped.
void fuzz_fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz invariant broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

namespace {
// Declared ahead because fuzz_reset stands before the definition; both unnamed namespaces in this
// file are one and the same.
void capture_bottom();
}

// The capture comes first since it draws a page and loads defaults into the global state. The
// reset after it wipes that, so the first input starts from the same state as later ones.
void fuzz_reset() {
  capture_bottom();
  reset_program_state();
}

namespace {

// Compared over all 80 columns, so each string must keep its full width: 31 blanks, 18 characters,
// 31 blanks.
const char* const titles[2] = {
    "                               Pager Settings (1)                               ",
    "                               Pager Settings (2)                               ",
};
const char title_row[] = "                                  Kestrelwave                                   ";

// Columns 1 to 54 of each field row: the label, its colon and the blank after it.
const char* const page_1_labels[] = {
    "A. Capcode (A)                        (8-2,097,151) : ",
    "B. Capcode (B)                        (8-2,097,151) : ",
    "C. Capcode (C)                        (8-2,097,151) : ",
    "D. Capcode (A) reception protocol                   : ",
    "E. Capcode (B) reception protocol                   : ",
    "F. Capcode (C) reception protocol                   : ",
    "G. Transmission data rate selection                 : ",
    "H. News reception                                   : ",
    "I. Unread message reminder                          : ",
    "J. Electronic Security ID                           : ",
    "K. Security command selection                       : ",
};
// The order is that on the screen: entry i belongs to row 4 + i, as on the first page.
const char* const page_2_labels[] = {
    "A. Customer name                                    : ",
    "B. User name                                        : ",
    "C. Data polarity                                    : ",
    "D. News bank memory organization                    : ",
    "E. Error in news                                    : ",
    "F. Key beeping                                      : ",
    "G. Time-out for in-range indication                 : ",
    "H. Unread message reminder timer                    : ",
    "I. Page scroll delay                                : ",
    "J. Alert tone duration                              : ",
};
// As a count it ends the label at column 54; as an index from 0 it is column 55, where the value
// starts.
constexpr int label_columns = 54;

struct PageLabels {
  const char* const* labels;
  int count;
};
const PageLabels page_labels[2] = {{page_1_labels, 11}, {page_2_labels, 10}};

// Rows 22 to 25 (help bar and footer) as drawn for the start-up record: no
// setting changes them.
bool have_bottom = false;
// Whole cells, so a changed attribute is noticed as well as a changed character.
ScreenCell bottom_rows[4][SCREEN_COLUMNS];

// Works once per process. Index 21 is row 22, and the copy runs on through row 25. The port digit
// is set before drawing, so the copy always shows port 1.
void capture_bottom() {
  if (have_bottom) return;
  virt_reset();
  port_digit = '1';
  load_defaults(settings);
  draw_page_1(screens, 54, 4);
  std::memcpy(bottom_rows, screen_cells[21], sizeof bottom_rows);
  have_bottom = true;
}

std::string row_text(int row) { return virt_row(row); }

// Compares characters only, from column 1; text must hold at least length characters. The cast
// keeps bytes above 0x7F from turning negative.
bool row_is(int row, const char* text, int length) {
  for (int c = 0; c < length; ++c)
    if (screen_cells[row - 1][c].ch != static_cast<uint8_t>(text[c])) return false;
  return true;
}

// from_column counts from 1, so 1 tests the entire row and 73 the last eight cells.
bool row_blank(int row, int from_column) {
  for (int c = from_column - 1; c < SCREEN_COLUMNS; ++c)
    if (screen_cells[row - 1][c].ch != ' ') return false;
  return true;
}

// Reports a screen row that breaks an invariant.
[[noreturn]] void row_fail(const char* what, int row) { fuzz_fail(what, std::to_string(row) + ": " + row_text(row)); }

void check_bottom() {
  for (int row = 22; row <= 25; ++row)
    if (std::memcmp(bottom_rows[row - 22], screen_cells[row - 1], sizeof bottom_rows[0]) != 0)
      row_fail("help bar or footer changed by a page draw", row);
}

// Indexes count from 0: the brackets at 54 and 71 are columns 55 and 72, with the 16 name bytes
// between them in columns 56 to 71.
void check_name_cells(int row, const uint8_t* name) {
  const ScreenCell* cells = screen_cells[row - 1];
  if (cells[54].ch != '[' || cells[71].ch != ']') row_fail("name not between brackets at columns 55 and 72", row);
  for (int i = 0; i < NAME_LENGTH; ++i)
    if (cells[55 + i].ch != name[i]) row_fail("a name byte not shown as its own glyph", row);
  if (!row_blank(row, 73)) row_fail("cells after a name not blank", row);
}

}  // namespace

void draw_and_check_page(int page) {
  settings_pages[page].draw(screens, 54, 4);
  check_page_screen(page, 4);
}

void check_page_screen(int page, int cursor_row) {
  check_bottom();
  if (!row_is(1, title_row, SCREEN_COLUMNS)) row_fail("title row", 1);
  if (!row_is(2, titles[page], SCREEN_COLUMNS)) row_fail("page title", 2);
  const PageLabels& p = page_labels[page];
  for (int i = 0; i < p.count; ++i) {
    int row = 4 + i;
    if (!row_is(row, p.labels[i], label_columns)) row_fail("field label", row);
    for (int c = 0; c < SCREEN_COLUMNS; ++c)
      if (screen_cells[row - 1][c].attr != 7) row_fail("field row not in attribute 7", row);
    // Names leave the loop here because a file may bring any byte in them, which the printable
    // test below would reject.
    if (page == 1 && i < 2) {
      check_name_cells(row, i == 0 ? settings.customer_name : settings.user_name);
      continue;
    }
    for (int c = label_columns; c < SCREEN_COLUMNS; ++c) {
      uint8_t ch = screen_cells[row - 1][c].ch;
      if (ch < 0x20 || ch >= 0x7F) row_fail("control or non-ASCII cell in a value", row);
    }
  }
  if (!row_blank(3, 1)) row_fail("row 3 not blank", 3);
  // With 11 fields the first page must be blank from row 15 to 21, with 10 the second from row 14.
  for (int row = 4 + p.count; row <= 21; ++row)
    if (!row_blank(row, 1)) row_fail("row below the fields not blank", row);
  // The row is the caller's: 4 after a fresh draw, otherwise that of the field last worked on.
  if (virt_cursor_column() != 54 || virt_cursor_row() != cursor_row)
    fuzz_fail("cursor not on column 54 of its field", std::to_string(virt_cursor_column()) + "," +
                                                          std::to_string(virt_cursor_row()));
}

// The length is given explicitly because stored bytes may be zero, which would end a C string
// early.
std::string record_image(const PagerSettings& record) {
  uint8_t bytes[SETTINGS_BYTES];
  settings_to_bytes(record, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), SETTINGS_BYTES);
}

// Comparing the stored form leaves out struct padding, which could differ between equal records.
bool same_record(const PagerSettings& a, const PagerSettings& b) {
  uint8_t x[SETTINGS_BYTES], y[SETTINGS_BYTES];
  settings_to_bytes(a, x);
  settings_to_bytes(b, y);
  return std::memcmp(x, y, SETTINGS_BYTES) == 0;
}

// Walks the fields in the order of settings_layout and names the first whose bytes differ; later
// differences go unreported.
std::string first_difference(const PagerSettings& a, const PagerSettings& b) {
  std::string x = record_image(a), y = record_image(b);
  for (int i = 0; i < settings_layout_count; ++i) {
    const SettingsField& f = settings_layout[i];
    if (x.compare(f.offset, f.size, y, f.offset, f.size) != 0) return f.name;
  }
  return "";
}
