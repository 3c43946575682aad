/*
 * Writes escape sequences that query and change the terminal's cursor and size, and keeps what is
 * needed to undo them. questions_ask clears the old answers and notes the time, questions_answer
 * checks each reply and stores what it accepts, and questions_restore turns the stored values, or
 * defaults, into bytes. size_request and size_restore work the same way for the window size. The
 * restore functions only fill the caller's buffer, from atomics and a text guarded by a flag, so
 * they can run in a signal handler.
 */
#include "platform/terminal/start_questions.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>

#include "platform/keyboard_waits.h"
#include "platform/screen.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_io.h"

namespace {

constexpr char ASK_CURSOR[] = "\x1b]12;?\x1b\\\x1bP$q q\x1b\\";  // colour, then DECSCUSR's style
constexpr char PC_CURSOR_COLOUR[] = "\x1b]12;#AAAAAA\x1b\\";      // the PC's light grey
constexpr char DEFAULT_CURSOR_COLOUR[] = "\x1b]112\x1b\\";
constexpr char COLOUR_ANSWER[] = "\x1b]12;";
constexpr char STYLE_ANSWER_END[] = " q\x1b\\";
constexpr size_t COLOUR_TEXT_MAX = 40;

// Negative until the first question, which makes questions_answer ignore whatever arrives before
// it.
int64_t asked_ms = -1;
// Written whole before its flag is set: the way back may run in a signal handler.
char cursor_colour[COLOUR_TEXT_MAX + 1];
std::atomic<bool> colour_answered{false};
std::atomic<int> cursor_style{-1};
std::atomic<int> default_style{0};

std::atomic<int> start_columns{0};  // the size given back at the end; 0: none
std::atomic<int> start_rows{0};

// Stands in for snprintf, which is not async-signal-safe. Digits come out lowest first and are
// copied backwards: 25 is stored as '5', '2' and written as "25". Zero still gives one digit; n
// must not be negative.
size_t append_number(char* out, size_t at, int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < 12);
  while (count > 0) out[at++] = digits[--count];
  return at;
}

// A colour as terminals write it ("rgb:aaaa/aaaa/aaaa", "#aaaaaa", a name):
// nothing that could act when it is sent back.
bool plain_colour(const char* text, size_t n) {
  if (n == 0 || n > COLOUR_TEXT_MAX || std::strcmp(text, "?") == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '/' ||
              c == '#' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The string's body without its terminator (BEL or ESC \).
int body_length(const uint8_t* bytes, int count) {
  if (count >= 1 && bytes[count - 1] == 0x07) return count - 1;
  if (count >= 2 && bytes[count - 2] == 0x1b && bytes[count - 1] == '\\') return count - 2;
  return count;
}

}  // namespace

bool cursor_colour_answer(const uint8_t* bytes, int count, char* text, size_t text_size) {
  const int prefix = static_cast<int>(sizeof COLOUR_ANSWER - 1);
  int body = body_length(bytes, count);
  if (body <= prefix || std::memcmp(bytes, COLOUR_ANSWER, static_cast<size_t>(prefix)) != 0) return false;
  auto n = static_cast<size_t>(body - prefix);
  // Leaves room for the terminating zero: a 41-byte buffer takes a colour of at most 40
  // characters.
  if (n + 1 > text_size) return false;
  std::memcpy(text, bytes + prefix, n);
  text[n] = '\0';
  return plain_colour(text, n);
}

int cursor_style_answer(const uint8_t* bytes, int count) {
  // ESC P 1 $ r n SP q ST; some terminals write 0 for valid, as early xterms did.
  const int end = static_cast<int>(sizeof STYLE_ANSWER_END - 1);
  // The length is checked first, so the fixed indexes stay inside the string: six bytes up to the
  // style digit plus four of ending, ten in all.
  if (count != 6 + end || bytes[0] != 0x1b || bytes[1] != 'P' || (bytes[2] != '0' && bytes[2] != '1') ||
      bytes[3] != '$' || bytes[4] != 'r' || std::memcmp(bytes + 6, STYLE_ANSWER_END, static_cast<size_t>(end)) != 0)
    return -1;
  int style = bytes[5] - '0';
  return style >= 0 && style <= 6 ? style : -1;
}

void questions_ask(int64_t now_ms, int style_by_default) {
  asked_ms = now_ms;
  default_style = style_by_default;
  colour_answered = false;
  cursor_style = -1;
  // The question must go out before the grey is set, or the terminal would report the grey as its
  // own colour.
  terminal_write(ASK_CURSOR, sizeof ASK_CURSOR - 1);
  questions_set_cursor_colour();
}

void questions_set_cursor_colour() { terminal_write(PC_CURSOR_COLOUR, sizeof PC_CURSOR_COLOUR - 1); }

void questions_answer(const uint8_t* bytes, int count, int64_t now_ms) {
  if (asked_ms < 0 || now_ms - asked_ms > ANSWER_WAIT_MS) return;  // too late: swallowed
  char text[COLOUR_TEXT_MAX + 1];
  if (!colour_answered && cursor_colour_answer(bytes, count, text, sizeof text)) {
    std::memcpy(cursor_colour, text, sizeof text);
    colour_answered = true;
    return;
  }
  int style = cursor_style_answer(bytes, count);
  // Only the first valid style is kept; a repeated answer does not replace it.
  if (style >= 0 && cursor_style < 0) cursor_style = style;
}

// The longest result fits the 64 bytes: 11 for a one-digit style and showing the cursor, then 5 +
// 40 + 2 for the colour, 58 in all. No terminating zero is written.
size_t questions_restore(char* out) {
  size_t n = append_text(out, 0, "\x1b[");
  n = append_number(out, n, cursor_style >= 0 ? cursor_style.load() : default_style.load());
  n = append_text(out, n, " q\x1b[?25h");
  if (!colour_answered) return append_text(out, n, DEFAULT_CURSOR_COLOUR);
  n = append_text(out, n, COLOUR_ANSWER);
  n = append_text(out, n, cursor_colour);
  return append_text(out, n, "\x1b\\");
}

void size_request(int columns, int rows) {
  start_columns = start_rows = 0;
  if (columns >= SCREEN_COLUMNS && rows >= SCREEN_ROWS) return;
  char request[24];
  // Only the side that is too short grows: 100 columns by 20 rows asks for 25 rows and still 100
  // columns.
  int wanted_rows = rows > SCREEN_ROWS ? rows : SCREEN_ROWS;
  int wanted_columns = columns > SCREEN_COLUMNS ? columns : SCREEN_COLUMNS;
  int n = std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", wanted_rows, wanted_columns);
  terminal_write(request, static_cast<size_t>(n));
  // The keyboard is read meanwhile: the answers to the cursor's questions come that way.
  for (int64_t until = output_clock_ms() + ANSWER_WAIT_MS, now; render_too_small() && (now = output_clock_ms()) < until;) {
    // A key or a signal can end the wait early, so each round waits only for the time left.
    wait_events(true, nullptr, 0, static_cast<int>(until - now));
    keyboard_take();
  }
  winsize size{};
  // An unchanged size leaves start_columns at 0, so size_restore sends nothing.
  if (ioctl(display_fd, TIOCGWINSZ, &size) != 0 || (size.ws_col == columns && size.ws_row == rows)) return;
  start_columns = columns;
  start_rows = rows;
}

size_t size_restore(char* out) {
  if (start_columns <= 0) return 0;
  size_t n = append_text(out, 0, "\x1b[8;");
  n = append_number(out, n, start_rows);
  n = append_text(out, n, ";");
  n = append_number(out, n, start_columns);
  return append_text(out, n, "t");
}
