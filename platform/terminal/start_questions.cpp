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

// Colour, DECSCUSR's style, then the primary device attributes.
constexpr char ASK_CURSOR[] = "\x1b]12;?\x1b\\\x1bP$q q\x1b\\\x1b[c";
constexpr char PC_CURSOR_COLOUR[] = "\x1b]12;#AAAAAA\x1b\\";  // the PC's light grey
constexpr int PC_CURSOR_LEVEL = 0xAA;                        // each of its channels
constexpr char DEFAULT_CURSOR_COLOUR[] = "\x1b]112\x1b\\";
constexpr char COLOUR_ANSWER[] = "\x1b]12;";
constexpr char STYLE_ANSWER_END[] = " q\x1b\\";
constexpr size_t COLOUR_TEXT_MAX = 40;

enum class ColourAnswer { none, own_colour, own_grey };

int64_t asked_ms = -1;
bool settled = false;  // the wait for the answers is over: later ones are swallowed
bool device_answered = false;
std::atomic<CursorColourSupport> colour_support{CursorColourSupport::if_answered};
// Written whole before its flag is set: the way back may run in a signal handler.
char cursor_colour[COLOUR_TEXT_MAX + 1];
std::atomic<ColourAnswer> colour_answer{ColourAnswer::none};
std::atomic<bool> grey_set{false};
std::atomic<int> cursor_style{-1};
std::atomic<int> default_style{0};

// The size given back at the end, when the window still has the one asked for; 0: none.
std::atomic<int> start_columns{0};
std::atomic<int> start_rows{0};
std::atomic<int> asked_columns{0};
std::atomic<int> asked_rows{0};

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

// "ESC [ ? Ps ; ... c": the primary device attributes.
bool device_attributes_answer(const uint8_t* bytes, int count) {
  return count >= 4 && bytes[0] == 0x1b && bytes[1] == '[' && bytes[2] == '?' && bytes[count - 1] == 'c';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A channel of 1 to 4 hex digits scaled to 0-255; -1 when it is none.
int channel_level(const char* digits, size_t n) {
  if (n < 1 || n > 4) return -1;
  long value = 0, top = 0;
  for (size_t i = 0; i < n; ++i) {
    int d = hex_digit(digits[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
    top = top * 16 + 15;
  }
  return static_cast<int>((value * 255 + top / 2) / top);
}

// A channel as close as the terminal's own scaling (0xAA00 for 0xAA as well as 0xAAAA) comes.
bool is_grey_level(int level) { return level >= PC_CURSOR_LEVEL - 1 && level <= PC_CURSOR_LEVEL + 1; }

}  // namespace

bool is_own_cursor_colour(const char* text) {
  if (std::strncmp(text, "rgb:", 4) == 0) {
    const char* at = text + 4;
    for (int channel = 0; channel < 3; ++channel) {
      const char* end = std::strchr(at, channel < 2 ? '/' : '\0');
      if (end == nullptr || !is_grey_level(channel_level(at, static_cast<size_t>(end - at)))) return false;
      at = end + (channel < 2 ? 1 : 0);
    }
    return true;
  }
  if (text[0] != '#') return false;
  size_t n = std::strlen(text + 1);
  if (n == 0 || n % 3 != 0) return false;
  for (size_t channel = 0; channel < 3; ++channel)
    if (!is_grey_level(channel_level(text + 1 + channel * n / 3, n / 3))) return false;
  return true;
}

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

void questions_ask(int64_t now_ms, int style_by_default, CursorColourSupport support) {
  asked_ms = now_ms;
  settled = false;
  device_answered = false;
  colour_support = support;
  default_style = style_by_default;
  colour_answer = ColourAnswer::none;
  grey_set = false;
  cursor_style = -1;
  terminal_write(ASK_CURSOR, sizeof ASK_CURSOR - 1);
}

void questions_settle() {
  // The keyboard is read meanwhile: the answers come that way.
  for (int64_t until = asked_ms + ANSWER_WAIT_MS, now; !device_answered && (now = output_clock_ms()) < until;) {
    wait_events(true, nullptr, 0, static_cast<int>(until - now));
    keyboard_take();
  }
  settled = true;
  // A terminal that answered knows the colour's sequences; one that did not
  // is given the grey only where it is known to take it.
  grey_set = colour_answer != ColourAnswer::none || colour_support != CursorColourSupport::if_answered;
  questions_set_cursor_colour();
}

void questions_set_cursor_colour() {
  if (grey_set) terminal_write(PC_CURSOR_COLOUR, sizeof PC_CURSOR_COLOUR - 1);
}

void questions_answer(const uint8_t* bytes, int count, int64_t now_ms) {
  // Too late, or after the device attributes, which the terminal answers last: swallowed.
  if (asked_ms < 0 || settled || device_answered || now_ms - asked_ms > ANSWER_WAIT_MS) return;
  if (device_attributes_answer(bytes, count)) {
    device_answered = true;
    return;
  }
  char text[COLOUR_TEXT_MAX + 1];
  if (colour_answer == ColourAnswer::none && cursor_colour_answer(bytes, count, text, sizeof text)) {
    // The grey answered is the program's own, left by an earlier run: the terminal's default is what comes back.
    if (is_own_cursor_colour(text)) {
      colour_answer = ColourAnswer::own_grey;
      return;
    }
    std::memcpy(cursor_colour, text, sizeof text);
    colour_answer = ColourAnswer::own_colour;
    return;
  }
  int style = cursor_style_answer(bytes, count);
  if (style >= 0 && cursor_style < 0) cursor_style = style;
}

size_t questions_restore(char* out) {
  size_t n = append_text(out, 0, "\x1b[");
  n = append_number(out, n, cursor_style >= 0 ? cursor_style.load() : default_style.load());
  n = append_text(out, n, " q\x1b[?25h");
  if (!grey_set) return n;
  if (colour_answer == ColourAnswer::own_colour) {
    n = append_text(out, n, COLOUR_ANSWER);
    n = append_text(out, n, cursor_colour);
    return append_text(out, n, "\x1b\\");
  }
  // OSC 112 only to a terminal that answered or is known to take it: others
  // print what follows it, or swallow it. One known not to take it never gets it.
  if (colour_support == CursorColourSupport::settable_only) return n;
  if (colour_answer == ColourAnswer::own_grey || colour_support == CursorColourSupport::settable)
    n = append_text(out, n, DEFAULT_CURSOR_COLOUR);
  return n;
}

void size_request(int columns, int rows, bool grows_window) {
  start_columns = start_rows = asked_columns = asked_rows = 0;
  if ((columns >= SCREEN_COLUMNS && rows >= SCREEN_ROWS) || !grows_window) return;
  int wanted_rows = rows > SCREEN_ROWS ? rows : SCREEN_ROWS;
  int wanted_columns = columns > SCREEN_COLUMNS ? columns : SCREEN_COLUMNS;
  char request[24];
  int n = std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", wanted_rows, wanted_columns);
  terminal_write(request, static_cast<size_t>(n));
  for (int64_t until = output_clock_ms() + ANSWER_WAIT_MS, now; render_too_small() && (now = output_clock_ms()) < until;) {
    wait_events(true, nullptr, 0, static_cast<int>(until - now));
    keyboard_take();
  }
  winsize size{};
  if (ioctl(display_fd, TIOCGWINSZ, &size) != 0 || size.ws_col != wanted_columns || size.ws_row != wanted_rows) return;
  asked_columns = wanted_columns;
  asked_rows = wanted_rows;
  start_columns = columns;
  start_rows = rows;
}

size_t size_restore(char* out) {
  if (start_columns <= 0) return 0;
  // TIOCGWINSZ is a plain system call: safe in a signal handler too.
  winsize size{};
  if (ioctl(display_fd, TIOCGWINSZ, &size) != 0 || size.ws_col != asked_columns || size.ws_row != asked_rows) return 0;
  size_t n = append_text(out, 0, "\x1b[8;");
  n = append_number(out, n, start_rows);
  n = append_text(out, n, ";");
  n = append_number(out, n, start_columns);
  return append_text(out, n, "t");
}
