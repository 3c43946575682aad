// The 80x25 text screen both back ends share: a cell array of PC character
// bytes and attributes, a cursor, the current attribute and the cursor shape.
// The console operations of platform.h write into it; the terminal back end
// renders it, the tests read it.
#pragma once

#include <cstdint>

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

struct ScreenCell {
  uint8_t ch;
  uint8_t attr;
};

extern ScreenCell screen_cells[SCREEN_ROWS][SCREEN_COLUMNS];
extern int screen_column;  // 1..80
extern int screen_row;     // 1..25
extern int screen_attr;    // attribute for con_clear, con_print, key_echo
extern int screen_shape;   // 0 hidden, 1 solid block, 2 underline

// Blank screen in attribute 7, cursor at (1, 1), underline.
void screen_reset();

// Writes bytes at the cursor. keep_attr: the cells keep their attribute
// (std_print). controls: bytes 13, 10, 8 and 7 act instead of showing.
// crlf: byte 10 also returns to column 1.
void screen_write(const uint8_t* bytes, int count, bool keep_attr, bool controls, bool crlf);

// Sounds the bell for a byte 7 written through the console; back-end specific.
void platform_bell();
