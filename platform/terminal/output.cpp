// Everything the program sends to the terminal besides the start and the end:
// the screen, the bell and the keypad mode.
#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_io.h"

namespace {
constexpr char BELL[] = "\a";
constexpr char KEYPAD_APPLICATION[] = "\x1b=";  // DECKPAM: keypad keys report themselves
constexpr int TONE_MS = 50;
}  // namespace

// Set by terminal_start: the Linux console takes its bell's pitch and length from escape sequences.
bool linux_console = false;

void terminal_write(const char* bytes, size_t count) {
  if (display_fd < 0) return;
  while (count > 0) {
    ssize_t n = write(display_fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; the hang-up ends the program
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void terminal_flush() {
  if (display_fd < 0) return;
  static std::string out;
  out.clear();
  render_screen(out);
  terminal_write(out.data(), out.size());
}

void prepare_wait() { terminal_flush(); }

void platform_bell() { terminal_write(BELL, sizeof BELL - 1); }

void numlock_on() { terminal_write(KEYPAD_APPLICATION, sizeof KEYPAD_APPLICATION - 1); }

void tone_on(int hertz) {
  prepare_wait();
  if (linux_console) {
    char setup[40];
    int n = std::snprintf(setup, sizeof setup, "\x1b[10;%d]\x1b[11;%d]", hertz, TONE_MS);
    terminal_write(setup, static_cast<size_t>(n));
  }
  terminal_write(BELL, sizeof BELL - 1);
}

// The terminal's bell ends by itself.
void tone_off() {}
