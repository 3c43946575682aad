// The Windows console: a screen buffer of the program's own (80 x 25), so
// that the user's buffer, its size and its scroll-back come back untouched;
// input modes in which every key, Ctrl-C included, is a key event, and the
// window's size changes are seen; the cell model written with
// WriteConsoleOutputW, each byte as its glyph (or with --ascii its plain
// stand-in, for a font without the box glyphs). A window that shows less than
// 80 x 25 shows the notice saying so instead, as a small terminal does.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/help_text.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/session.h"
#include "platform/too_small_notice.h"
#include "platform/unseen_keys.h"
#include "platform/windows/console_events.h"
#include "platform/windows/glyphs.h"
#include "platform/windows/windows_io.h"

HANDLE console_input = nullptr;

namespace {

constexpr int TONE_MS = 50;
constexpr DWORD CURSOR_UNDERLINE_PERCENT = 25;

HANDLE user_buffer = nullptr;  // the buffer that was active before
HANDLE screen_buffer = nullptr;
DWORD saved_input_mode = 0;
std::atomic<bool> restored{true};

ScreenCell shown[SCREEN_ROWS][SCREEN_COLUMNS];  // what the buffer holds
bool repaint = true;
int shown_column = -1, shown_row = -1, shown_shape = -1;
// What the window shows of the buffer, and whether the notice is up.
int window_columns = SCREEN_COLUMNS, window_rows = SCREEN_ROWS;
bool notice_shown = false;
bool notice_esc_quits = false;  // what the notice on screen says
constexpr WORD NOTICE_ATTRIBUTE = 0x07;

// The glyph of every byte, as the console cell holds it: made at start,
// plain with --ascii or KPAP_ASCII=1.
bool ascii_only = false;
wchar_t glyph_units[256];

void make_glyph_units() {
  const char* ascii = std::getenv("KPAP_ASCII");
  bool plain = ascii_only || (ascii != nullptr && std::strcmp(ascii, "1") == 0);
  for (int b = 0; b < 256; ++b) glyph_units[b] = static_cast<wchar_t>(glyph_unit(static_cast<uint8_t>(b), plain));
}

// A PC text attribute is a console attribute bit for bit, except bit 7:
// blinking on the PC, a bright background in the console. It is not shown.
WORD console_attribute(uint8_t attr) { return static_cast<WORD>(attr & 0x7F); }

void set_cursor_shape(int shape) {
  CONSOLE_CURSOR_INFO info;
  info.bVisible = shape != 0;
  info.dwSize = shape == 1 ? 100 : CURSOR_UNDERLINE_PERCENT;
  SetConsoleCursorInfo(screen_buffer, &info);
}

// The buffer 80 x 25 and the window showing all of it. The window must never
// be larger than the buffer, so it shrinks first.
void size_buffer(HANDLE buffer) {
  SMALL_RECT small{0, 0, 0, 0};
  SetConsoleWindowInfo(buffer, TRUE, &small);
  SetConsoleScreenBufferSize(buffer, COORD{SCREEN_COLUMNS, SCREEN_ROWS});
  SMALL_RECT whole{0, 0, SCREEN_COLUMNS - 1, SCREEN_ROWS - 1};
  SetConsoleWindowInfo(buffer, TRUE, &whole);
}

// The part of the buffer the window can show: the window itself, no larger
// than the console can make it (a console on a terminal of its own is no
// larger than that terminal, whatever the window is set to). True when it changed.
bool measure_window() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen_buffer, &info)) return false;
  int columns = info.srWindow.Right - info.srWindow.Left + 1, rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (info.dwMaximumWindowSize.X < columns) columns = info.dwMaximumWindowSize.X;
  if (info.dwMaximumWindowSize.Y < rows) rows = info.dwMaximumWindowSize.Y;
  if (info.dwSize.X < columns) columns = info.dwSize.X;
  if (info.dwSize.Y < rows) rows = info.dwSize.Y;
  if (columns == window_columns && rows == window_rows) return false;
  bool was_small = window_columns < SCREEN_COLUMNS || window_rows < SCREEN_ROWS;
  window_columns = columns;
  window_rows = rows;
  notice_shown = false;
  // Enlarged again (the buffer may have followed the window): the whole
  // screen, in a buffer of its own size again.
  if (was_small && !console_too_small()) {
    if (info.dwSize.X != SCREEN_COLUMNS || info.dwSize.Y != SCREEN_ROWS) size_buffer(screen_buffer);
    repaint = true;
  }
  return true;
}

// The notice in place of the screen, in the window scrolled to the buffer's
// top left corner. A console that can never show the whole buffer (one on a
// terminal of its own, smaller than 80 x 25) would wrap its rows: there the
// buffer shrinks to what it shows until it can show more.
void show_notice() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  SMALL_RECT window{0, 0, static_cast<SHORT>(window_columns - 1), static_cast<SHORT>(window_rows - 1)};
  if (GetConsoleScreenBufferInfo(screen_buffer, &info) &&
      (info.dwMaximumWindowSize.X < SCREEN_COLUMNS || info.dwMaximumWindowSize.Y < SCREEN_ROWS)) {
    SetConsoleWindowInfo(screen_buffer, TRUE, &window);
    SetConsoleScreenBufferSize(screen_buffer, COORD{static_cast<SHORT>(window_columns), static_cast<SHORT>(window_rows)});
  }
  SetConsoleWindowInfo(screen_buffer, TRUE, &window);
  static CHAR_INFO cells[SCREEN_ROWS][SCREEN_COLUMNS];
  for (auto& row : cells)
    for (CHAR_INFO& cell : row) {
      cell.Char.UnicodeChar = L' ';
      cell.Attributes = NOTICE_ATTRIBUTE;
    }
  notice_esc_quits = unseen_keys_esc_quits();
  std::vector<std::string> lines = too_small_notice(window_columns, window_rows, notice_esc_quits, help_display());
  for (size_t r = 0; r < lines.size() && r < SCREEN_ROWS; ++r)
    for (size_t c = 0; c < lines[r].size() && c < SCREEN_COLUMNS; ++c)
      cells[r][c].Char.UnicodeChar = static_cast<wchar_t>(lines[r][c]);
  SMALL_RECT area{0, 0, SCREEN_COLUMNS - 1, SCREEN_ROWS - 1};  // the system clips it to the buffer
  WriteConsoleOutputW(screen_buffer, &cells[0][0], COORD{SCREEN_COLUMNS, SCREEN_ROWS}, COORD{0, 0}, &area);
  set_cursor_shape(0);
  SetConsoleCursorPosition(screen_buffer, COORD{0, 0});
  shown_shape = shown_column = shown_row = -1;
  notice_shown = true;
  repaint = true;  // the screen comes back whole
}

std::atomic<int> ending{0};
std::atomic<bool> ending_hold_over{false};

void end_abruptly() {
  port_close_now();
  file_abandon_save();
  console_restore();
}

// Closing the window, log-off and shutdown end the program as a termination
// signal does in a terminal: a wait for the pager returns, so that the
// operation ends and is logged (a write goes on to its read-back while the
// system's time allows), and the next wait for a key ends the program. The
// system ends the process when this returns. Ctrl-Break (and a Ctrl-C sent
// by another program; typed, it is a key) end it at once.
BOOL WINAPI on_console_event(DWORD event) {
  if (!closing_event(event)) {
    end_abruptly();
    return FALSE;  // the default handler ends the process
  }
  ending = SIGTERM;
  SetEvent(interrupt_event);
  Sleep(CLOSE_GRACE_MS);
  ending_hold_over = true;
  SetEvent(interrupt_event);
  Sleep(CLOSE_LAST_MS);
  end_abruptly();
  return TRUE;
}

}  // namespace

int screens_ending() { return ending.load(); }

bool screens_ending_hold_over() { return ending_hold_over.load(); }

void screens_end_now(int signal_number) {
  end_abruptly();
  ExitProcess(static_cast<UINT>(128 + signal_number));
}

bool console_too_small() { return window_columns < SCREEN_COLUMNS || window_rows < SCREEN_ROWS; }

void console_window_changed() {
  if (screen_buffer != nullptr && measure_window()) console_flush();
}

void console_flush() {
  if (screen_buffer == nullptr) return;
  measure_window();
  if (console_too_small()) {
    if (!notice_shown || notice_esc_quits != unseen_keys_esc_quits()) show_notice();
    return;
  }
  // The rows that changed, written as one rectangle.
  int first = -1, last = -1;
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    if (!repaint && std::memcmp(shown[r], screen_cells[r], sizeof shown[r]) == 0) continue;
    if (first < 0) first = r;
    last = r;
  }
  if (first >= 0) {
    static CHAR_INFO cells[SCREEN_ROWS][SCREEN_COLUMNS];
    for (int r = first; r <= last; ++r)
      for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        cells[r][c].Char.UnicodeChar = glyph_units[screen_cells[r][c].ch];
        cells[r][c].Attributes = console_attribute(screen_cells[r][c].attr);
      }
    SMALL_RECT area{0, static_cast<SHORT>(first), SCREEN_COLUMNS - 1, static_cast<SHORT>(last)};
    WriteConsoleOutputW(screen_buffer, &cells[first][0], COORD{SCREEN_COLUMNS, static_cast<SHORT>(last - first + 1)},
                        COORD{0, 0}, &area);
    std::memcpy(shown[first], screen_cells[first], sizeof shown[0] * static_cast<size_t>(last - first + 1));
  }
  repaint = false;
  if (screen_shape != shown_shape) {
    set_cursor_shape(screen_shape);
    shown_shape = screen_shape;
  }
  if (screen_column != shown_column || screen_row != shown_row) {
    SetConsoleCursorPosition(screen_buffer, COORD{static_cast<SHORT>(screen_column - 1), static_cast<SHORT>(screen_row - 1)});
    shown_column = screen_column;
    shown_row = screen_row;
  }
}

void console_repaint() {
  repaint = true;
  notice_shown = false;
}

void prepare_wait() { console_flush(); }

void screens_ascii_only() { ascii_only = true; }

const char* screens_start() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD output_mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved_input_mode) ||
      !GetConsoleMode(output, &output_mode))
    return "kpap: standard input and output must be a console\n";
  screen_buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen_buffer == INVALID_HANDLE_VALUE) {
    screen_buffer = nullptr;
    return "kpap: the console cannot make a screen buffer for the settings screens\n";
  }
  user_buffer = output;
  size_buffer(screen_buffer);
  make_glyph_units();
  // No quick edit (a mouse selection would stop the program's output and stall
  // the line), no line editing or echo, Ctrl-C a key, no escape sequences.
  DWORD mode = saved_input_mode;
  mode &= ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE | ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                              ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_MOUSE_INPUT);
  SetConsoleMode(input, mode | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  console_input = input;
  unseen_keys_reset();
  restored = false;
  if (!interrupt_event) interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  console_handler_add(on_console_event);
  SetConsoleActiveScreenBuffer(screen_buffer);
  screen_reset();
  repaint = true;
  shown_column = shown_row = shown_shape = -1;
  window_columns = SCREEN_COLUMNS;
  window_rows = SCREEN_ROWS;
  notice_shown = false;
  console_flush();
  return nullptr;
}

void console_restore() {
  if (restored.exchange(true)) return;
  SetConsoleMode(console_input, saved_input_mode | ENABLE_EXTENDED_FLAGS);
  SetConsoleActiveScreenBuffer(user_buffer);
}

void screens_stop() {
  console_flush();
  console_restore();
  console_handler_remove(on_console_event);
  CloseHandle(screen_buffer);
  screen_buffer = nullptr;
  console_input = nullptr;
}

void platform_bell() { MessageBeep(0xFFFFFFFF); }

// The keypad's digits come with NumLock as the keyboard has it; only injecting
// input into the whole session could switch NumLock on, which a program has
// no business doing.
void numlock_on() {}

void tone_on(int hertz) {
  prepare_wait();
  tone_started(clock_ms());
  Beep(static_cast<DWORD>(hertz), TONE_MS);
}

// Beep has ended by the time it returns.
void tone_off() { tone_ended(); }
