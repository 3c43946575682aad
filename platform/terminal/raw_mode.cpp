// Taking over the terminal and giving it back: raw mode on standard input,
// the alternate screen, the kitty keyboard protocol, the cursor's colour.
// The way back is put together from what is known without allocating, so
// that a signal handler can send it. The terminal
// is given back for good at the end, and for a while when the program is
// stopped (job control); it is taken again when the program continues in
// the foreground.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/screen.h"
#include "platform/terminal/charset.h"
#include "platform/terminal/colour_mode.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/start_questions.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_io.h"
#include "platform/terminal/terminal_kind.h"
#include "platform/terminal/terminal_traits.h"

int keyboard_fd = -1;
std::atomic<int> display_fd{-1};
std::atomic<bool> terminal_held{false};
bool keypad_application = false;

namespace {

constexpr char ENTER_ALTERNATE_SCREEN[] = "\x1b[?1049h";
// Keys unambiguous (1), shifted keys of the keyboard's own layout (4), and
// every key as an escape code (8): only then are the keypad's digits told
// from the main row's while NumLock is on.
constexpr char PUSH_KITTY_KEYBOARD[] = "\x1b[>13u";
// Colours off, kitty protocol popped (its stack belongs to the alternate
// screen), the size given back (while still on the alternate screen, so
// that the shell's screen keeps its lines), back to the shell's screen,
// keypad back to numeric mode, the terminal's own cursor shape and colour
// (as it answered, or its defaults; the Linux console's own sequence),
// cursor shown.
constexpr char LEAVE_KITTY[] = "\x1b[0m\x1b[<u";
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?1049l\x1b>";
constexpr char LINUX_DEFAULT_CURSOR[] = "\x1b[?0c\x1b[?25h";
constexpr char LINUX_BELL_DEFAULTS[] = "\x1b[10]\x1b[11]";
// The longest the way back waits for a terminal that does not read.
constexpr int RESTORE_WAIT_MS = 1000;

TerminalCharset charset;
int own_display = -1;  // the terminal opened anew for output, when that worked

termios saved_termios;
termios raw_termios;
bool asked = false;  // the start's questions have gone out
TerminalTraits traits;
bool ascii_only = false;  // --ascii
std::atomic<bool> finished{true};  // given back for good (or never taken)

// The way back; for_good: also the size the terminal had at start.
size_t restore_bytes(char* out, bool for_good) {
  size_t n = 0;
  if (!linux_console) n = append_text(out, n, LEAVE_KITTY);
  if (for_good) n += size_restore(out + n);
  n = append_text(out, n, LEAVE_SCREEN);
  if (linux_console) {
    n = append_text(out, n, LINUX_DEFAULT_CURSOR);
    n = append_text(out, n, LINUX_BELL_DEFAULTS);
  } else {
    n += questions_restore(out + n);
  }
  return n;
}

void make_raw(termios& raw) {
  raw = saved_termios;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
}

// The screen, the keyboard protocol and the keypad mode of the program.
void enter_screen() {
  terminal_write(ENTER_ALTERNATE_SCREEN, sizeof ENTER_ALTERNATE_SCREEN - 1);
  if (!linux_console) {
    if (!asked)
      questions_ask(output_clock_ms(), default_cursor_style(std::getenv("TERM")), traits.cursor_colour);
    else
      questions_set_cursor_colour();
    asked = true;
    terminal_write(PUSH_KITTY_KEYBOARD, sizeof PUSH_KITTY_KEYBOARD - 1);
  }
  if (keypad_application) terminal_write(KEYPAD_APPLICATION, sizeof KEYPAD_APPLICATION - 1);
  terminal_resized();
}

// Async-signal-safe: the way back, after what the terminal still has to take.
void give_back(bool for_good) {
  if (!terminal_held.exchange(false)) return;
  int64_t deadline = output_clock_ms() + RESTORE_WAIT_MS;
  output_finish(deadline);
  char bytes[160];
  output_write_by(display_fd, bytes, restore_bytes(bytes, for_good), deadline);
  tcsetattr(keyboard_fd, TCSANOW, &saved_termios);
}

// The terminal opened once more, for output only and non-blocking: a write
// then never waits for a terminal that stops reading (a stalled terminal
// must not hold up the line), and the flag stays on this open of it, not on
// the standard output the shell shares. Standard output itself when the
// terminal cannot be opened by name (another user's terminal, no name).
int open_display() {
  const char* name = ttyname(STDOUT_FILENO);
  own_display = name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  return own_display >= 0 ? own_display : STDOUT_FILENO;
}

void close_display() {
  if (own_display >= 0) close(own_display);
  own_display = -1;
}

}  // namespace

const char* terminal_refusal() {
  const char* term = std::getenv("TERM");
  if (terminal_kind(term) != TerminalKind::unusable) return nullptr;
  if (term == nullptr || *term == '\0') return "kpap: TERM is not set, so the settings screens cannot be shown\n";
  return "kpap: TERM=dumb cannot show the settings screens\n";
}

void terminal_resized() {
  winsize size{};
  if (ioctl(display_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
    render_resize(size.ws_col, size.ws_row);
  else
    render_resize(SCREEN_COLUMNS, SCREEN_ROWS);
  render_invalidate();
}

bool terminal_start() {
  if (tcgetattr(STDIN_FILENO, &saved_termios) != 0) return false;
  make_raw(raw_termios);

  TerminalKind kind = terminal_kind(std::getenv("TERM"));
  linux_console = kind == TerminalKind::linux_console;
  traits = terminal_traits(environ);
  asked = false;

  charset_from_locale(charset);
  const char* ascii = std::getenv("KPAP_ASCII");
  if (ascii_only || (ascii != nullptr && std::strcmp(ascii, "1") == 0)) charset_ascii_glyphs(charset);
  keyboard_setup(DecoderSetup{kind, charset.utf8 ? nullptr : charset.byte_key,
                              linux_console ? console_numlock_on : nullptr, questions_answer});
  render_setup(kind, &charset, colour_mode(std::getenv("KPAP_COLORS"), std::getenv("COLORTERM"), std::getenv("TERM")));

  keyboard_fd = STDIN_FILENO;
  display_fd = open_display();
  keypad_application = false;
  signals_install();
  finished = false;
  if (tcsetattr(keyboard_fd, TCSANOW, &raw_termios) != 0) {
    int error = errno;
    finished = true;  // nothing was changed
    signals_remove();
    keyboard_fd = -1;
    display_fd = -1;
    close_display();
    errno = error;
    return false;
  }
  terminal_held = true;
  enter_screen();
  if (!linux_console) questions_settle();
  size_request(render_columns(), render_rows(), traits.grows_window);
  return true;
}

void terminal_ascii_only() { ascii_only = true; }

void terminal_release() {
  if (finished) return;
  give_back(false);
}

void terminal_take() {
  if (finished) return;
  if (!terminal_held) {
    // The shell may have changed the modes meanwhile: what it set is what the end gives back.
    if (tcgetattr(keyboard_fd, &saved_termios) == 0) make_raw(raw_termios);
    if (tcsetattr(keyboard_fd, TCSANOW, &raw_termios) != 0) return;
    terminal_held = true;
    enter_screen();
    return;
  }
  // Stopped without being asked (SIGSTOP): the modes may be the shell's now.
  tcsetattr(keyboard_fd, TCSANOW, &raw_termios);
  terminal_resized();
}

void terminal_restore() {
  if (finished.exchange(true)) return;
  // Only async-signal-safe calls from here on: this also runs in signal handlers.
  give_back(true);
  display_fd = -1;  // nothing reaches the terminal after this
}

void terminal_stop() {
  if (finished) return;
  terminal_flush();  // the last screen (the shutdown's clear) lands in the alternate screen
  terminal_restore();
  signals_remove();
  keyboard_fd = -1;
  close_display();
}
