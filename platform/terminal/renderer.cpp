#include "platform/terminal/renderer.h"

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/help_text.h"
#include "platform/screen.h"
#include "platform/terminal/charset.h"
#include "platform/terminal/colour_mode.h"
#include "platform/too_small_notice.h"

namespace {

// How the cursor is shaped: DECSCUSR, or the Linux console's own sequences.
struct CursorSequences {
  const char* hide;
  const char* block;
  const char* underline;
  const char* show;  // after hide, with the shape set
};
constexpr CursorSequences decscusr_cursor = {"\x1b[?25l", "\x1b[2 q", "\x1b[4 q", "\x1b[?25h"};
constexpr CursorSequences linux_console_cursor = {"\x1b[?1c", "\x1b[?6c", "\x1b[?2c", ""};

const CursorSequences* cursor_sequences = &decscusr_cursor;
const TerminalCharset* charset = nullptr;  // nullptr: UTF-8
ColourMode colours = ColourMode::ansi16;
bool esc_quits = false;  // the notice says "Esc quits"
bool notice_esc_quits = false;  // what the notice on screen says

const char* glyph(uint8_t byte) { return charset ? charset->glyph[byte] : cp437_utf8(byte); }

// PC colour numbers (blue 1, red 4, brown 6) in ANSI order (red 1, blue 4, yellow 3).
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

ScreenCell shown[SCREEN_ROWS][SCREEN_COLUMNS];  // what the terminal shows
bool repaint = true;
bool too_small_shown = false;
int terminal_columns = SCREEN_COLUMNS;
int terminal_rows = SCREEN_ROWS;
// The terminal's state as last set; 0 or -1 where unknown.
int at_column = 0;  // after the last column the terminal waits to wrap: unknown
int at_row = 0;
int shown_attr = -1;
int shown_shape = -1;

void append_format(std::string& out, const char* format, int a, int b = 0) {
  char text[32];
  int n = std::snprintf(text, sizeof text, format, a, b);
  out.append(text, static_cast<size_t>(n));
}

int colour_bits(int attr) { return attr & 0x7F; }  // bit 7 (blink) is not shown

// The SGR parameters of PC colour 0-15 as foreground (else background).
void colour_parameters(std::string& out, int colour, bool foreground) {
  char text[24];
  int n = 0;
  switch (colours) {
    case ColourMode::ansi16:
      n = std::snprintf(text, sizeof text, "%d", (foreground ? (colour & 8 ? 90 : 30) : 40) + ansi_colour[colour & 7]);
      break;
    case ColourMode::palette256:
      n = std::snprintf(text, sizeof text, "%d;5;%d", foreground ? 38 : 48, pc_colour_index(colour));
      break;
    case ColourMode::direct: {
      uint32_t rgb = pc_colour_rgb(colour);
      n = std::snprintf(text, sizeof text, "%d;2;%u;%u;%u", foreground ? 38 : 48, rgb >> 16, (rgb >> 8) & 0xFF,
                        rgb & 0xFF);
      break;
    }
  }
  out.append(text, static_cast<size_t>(n));
}

// Only the half of the attribute that changed is sent.
void set_attr(std::string& out, int attr) {
  attr = colour_bits(attr);
  if (attr == shown_attr) return;
  bool fg_same = shown_attr >= 0 && (shown_attr & 0x0F) == (attr & 0x0F);
  bool bg_same = shown_attr >= 0 && (shown_attr >> 4) == (attr >> 4);
  out += "\x1b[";
  if (!fg_same) colour_parameters(out, attr & 0x0F, true);
  if (!fg_same && !bg_same) out += ';';
  if (!bg_same) colour_parameters(out, attr >> 4, false);
  out += 'm';
  shown_attr = attr;
}

int digits(int n) { return n >= 10 ? 2 : 1; }

// Moves the terminal's cursor to (column, row), 1-based, in as few bytes as it can.
void move_to(std::string& out, int column, int row) {
  if (at_row == row && at_column == column) return;
  if (at_row == row && at_column > 0 && column > at_column) {
    int gap = column - at_column;
    int forward_cost = gap == 1 ? 3 : 3 + digits(gap);
    // Writing the cells in between again is shorter when they are few and in the current colours.
    int rewrite_cost = 0;
    for (int c = at_column; c < column && rewrite_cost <= forward_cost; ++c) {
      const ScreenCell& cell = shown[row - 1][c - 1];
      if (colour_bits(cell.attr) != shown_attr) rewrite_cost = forward_cost + 1;
      rewrite_cost += static_cast<int>(std::strlen(glyph(cell.ch)));
    }
    if (rewrite_cost <= forward_cost) {
      for (int c = at_column; c < column; ++c) out += glyph(shown[row - 1][c - 1].ch);
    } else if (gap == 1) {
      out += "\x1b[C";
    } else {
      append_format(out, "\x1b[%dC", gap);
    }
  } else if (column == 1) {
    if (row == 1)
      out += "\x1b[H";
    else
      append_format(out, "\x1b[%dH", row);
  } else {
    append_format(out, "\x1b[%d;%dH", row, column);
  }
  at_column = column;
  at_row = row;
}

void forget_terminal_state() {
  at_column = at_row = 0;
  shown_attr = -1;
  shown_shape = -1;
}

void render_too_small(std::string& out) {
  if (too_small_shown && notice_esc_quits == esc_quits) return;
  out += "\x1b[0m";
  out += cursor_sequences->hide;
  out += "\x1b[H\x1b[2J";
  std::vector<std::string> lines = too_small_notice(terminal_columns, terminal_rows, esc_quits, help_display());
  notice_esc_quits = esc_quits;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) append_format(out, "\x1b[%dH", static_cast<int>(i) + 1);
    out += lines[i];
  }
  forget_terminal_state();
  too_small_shown = true;
  repaint = true;
}

// The cells of a larger terminal beyond the screen, as black spaces written
// one by one: an erase would leave the theme's background on a terminal that
// does not erase in the current colours.
void clear_outside(std::string& out) {
  if (terminal_columns <= SCREEN_COLUMNS && terminal_rows <= SCREEN_ROWS) return;
  set_attr(out, 0x00);
  for (int row = 1; row <= terminal_rows; ++row) {
    int from = row <= SCREEN_ROWS ? SCREEN_COLUMNS + 1 : 1;
    if (from > terminal_columns) continue;
    append_format(out, "\x1b[%d;%dH", row, from);
    out.append(static_cast<size_t>(terminal_columns - from + 1), ' ');
  }
  at_column = at_row = 0;
}

// Sends the cells of the row that differ from what the terminal shows.
void render_row(std::string& out, int row) {
  for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
    const ScreenCell& cell = screen_cells[row - 1][column - 1];
    ScreenCell& old = shown[row - 1][column - 1];
    if (!repaint && old.ch == cell.ch && colour_bits(old.attr) == colour_bits(cell.attr)) continue;
    move_to(out, column, row);
    set_attr(out, cell.attr);
    out += glyph(cell.ch);
    old = cell;
    at_column = column == SCREEN_COLUMNS ? 0 : column + 1;
  }
}

void render_cursor(std::string& out) {
  const CursorSequences& seq = *cursor_sequences;
  if (screen_shape == 0) {
    if (shown_shape != 0) out += seq.hide;
    shown_shape = 0;
    return;
  }
  move_to(out, screen_column, screen_row);
  if (screen_shape == shown_shape) return;
  out += screen_shape == 1 ? seq.block : seq.underline;
  if (shown_shape <= 0) out += seq.show;
  shown_shape = screen_shape;
}

}  // namespace

void render_setup(TerminalKind kind, const TerminalCharset* terminal_charset, ColourMode mode) {
  cursor_sequences = kind == TerminalKind::linux_console ? &linux_console_cursor : &decscusr_cursor;
  charset = terminal_charset;
  colours = mode;
  repaint = true;
  forget_terminal_state();
}

bool render_too_small() { return terminal_columns < SCREEN_COLUMNS || terminal_rows < SCREEN_ROWS; }
int render_columns() { return terminal_columns; }
int render_rows() { return terminal_rows; }
void render_esc_quits(bool quits) { esc_quits = quits; }

void render_invalidate() {
  repaint = true;
  too_small_shown = false;
}

void render_resize(int columns, int rows) {
  if (columns != terminal_columns || rows != terminal_rows) too_small_shown = false;
  terminal_columns = columns;
  terminal_rows = rows;
  repaint = true;
}

void render_screen(std::string& out) {
  if (render_too_small()) {
    render_too_small(out);
    return;
  }
  too_small_shown = false;
  if (repaint) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    forget_terminal_state();
    at_column = at_row = 1;
    clear_outside(out);
  }
  // The cursor's row goes last, so that the colours left set are those of
  // the field being edited, where the next key most likely writes.
  int last = screen_shape != 0 && screen_row >= 1 && screen_row <= SCREEN_ROWS ? screen_row : 0;
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    if (row != last) render_row(out, row);
  if (last) render_row(out, last);
  repaint = false;
  render_cursor(out);
}
