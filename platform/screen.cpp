/*
 * Keeps the text screen in memory as cells, a cursor and a current attribute, all shared globals.
 * Printed text is formatted first, then goes through screen_write, which acts on control bytes or
 * hands each byte to put_glyph; both scroll through line_feed. Nothing here draws: whoever shows
 * the screen reads the globals. Rows and columns count from 1, so every cell access subtracts 1.
 */
#include "platform/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

ScreenCell screen_cells[SCREEN_ROWS][SCREEN_COLUMNS];
int screen_column = 1;
int screen_row = 1;
int screen_attr = 7;
int screen_shape = 2;

namespace {

void fill_row(int row, uint8_t attr) {
  for (auto& cell : screen_cells[row - 1]) cell = {' ', attr};
}

// Moves down without touching the column. On row 25 the cursor stays there, rows 2 to 25 move up
// by one and the freed last row is blanked in new_row_attr.
void line_feed(uint8_t new_row_attr) {
  if (++screen_row <= SCREEN_ROWS) return;
  std::memmove(screen_cells[0], screen_cells[1], sizeof(screen_cells[0]) * (SCREEN_ROWS - 1));
  fill_row(SCREEN_ROWS, new_row_attr);
  screen_row = SCREEN_ROWS;
}

void put_glyph(uint8_t ch, bool keep_attr) {
  ScreenCell& cell = screen_cells[screen_row - 1][screen_column - 1];
  cell.ch = ch;
  if (!keep_attr) cell.attr = static_cast<uint8_t>(screen_attr);
  // The wrap happens at once, not at the next byte: a glyph put at column 80 of row 25 scrolls the
  // screen immediately.
  if (++screen_column > SCREEN_COLUMNS) {
    screen_column = 1;
    line_feed(keep_attr ? 7 : static_cast<uint8_t>(screen_attr));
  }
}

// keep_attr is passed on as crlf too, so "\n" returns to column 1 for std_print, while con_print
// needs "\r\n" for that.
void print_formatted(bool keep_attr, const char* format, va_list args) {
  char text[1024];
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had: for 2000 bytes only the first 1023
  // are in the buffer and get written.
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  screen_write(reinterpret_cast<const uint8_t*>(text), n, keep_attr, true, keep_attr);
}

}  // namespace

void screen_reset() {
  screen_attr = 7;
  for (int row = 1; row <= SCREEN_ROWS; ++row) fill_row(row, 7);
  screen_column = 1;
  screen_row = 1;
  screen_shape = 2;
}

void screen_write(const uint8_t* bytes, int count, bool keep_attr, bool controls, bool crlf) {
  uint8_t scroll_attr = keep_attr ? 7 : static_cast<uint8_t>(screen_attr);
  for (int i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (controls) {
      switch (b) {
        case 13: screen_column = 1; continue;
        case 10:
          if (crlf) screen_column = 1;
          line_feed(scroll_attr);
          continue;
        case 8:
          // Only moves the cursor: the cell keeps its character, and column 1 is the limit.
          if (screen_column > 1) --screen_column;
          continue;
        case 7: platform_bell(); continue;
        default: break;
      }
    }
    put_glyph(b, keep_attr);
  }
}

void con_attr(int attribute) { screen_attr = attribute & 0xFF; }

void con_clear() {
  for (int row = 1; row <= SCREEN_ROWS; ++row) fill_row(row, static_cast<uint8_t>(screen_attr));
  screen_column = 1;
  screen_row = 1;
}

// Clamps instead of refusing, which keeps the cell index in put_glyph inside the array: (0, 30)
// becomes column 1, row 25.
void con_goto(int column, int row) {
  screen_column = column < 1 ? 1 : column > SCREEN_COLUMNS ? SCREEN_COLUMNS : column;
  screen_row = row < 1 ? 1 : row > SCREEN_ROWS ? SCREEN_ROWS : row;
}

int con_column() { return screen_column; }

void con_cursor(int shape) { screen_shape = shape; }

void con_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_formatted(false, format, args);
  va_end(args);
}

void std_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_formatted(true, format, args);
  va_end(args);
}

void con_glyphs(const uint8_t* bytes, int count) { screen_write(bytes, count, false, false, false); }

void std_glyphs(const uint8_t* bytes, int count) { screen_write(bytes, count, true, false, false); }
