// Everything the program sends to the terminal besides the start and the end:
// the screen, the bell and the keypad mode. The terminal is written without
// waiting (raw_mode.cpp opens it so): what it does not take at once stays
// pending, goes out from the waits as soon as the terminal takes more, and
// holds back the next screen until it has gone, so that no cell is lost and
// nothing waits for the terminal but the end.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_io.h"

namespace {
constexpr char BELL[] = "\a";
constexpr int TONE_MS = 50;
// Beyond one screen's worth of pending bytes, bells and the like are dropped.
constexpr size_t PENDING_LIMIT = 64 * 1024;

std::string pending;        // written by the program, not yet taken by the terminal
size_t pending_sent = 0;    // how much of it has gone

// Writes what the terminal takes without waiting; the count written, or -1 when it is gone.
ssize_t write_now(int fd, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return -1;  // the terminal is gone; the hang-up ends the program
  }
  return static_cast<ssize_t>(done);
}

void drain_pending() {
  if (pending_sent >= pending.size()) return;
  ssize_t n = write_now(display_fd, pending.data() + pending_sent, pending.size() - pending_sent);
  pending_sent = n < 0 ? pending.size() : pending_sent + static_cast<size_t>(n);
  if (pending_sent >= pending.size()) {
    pending.clear();
    pending_sent = 0;
  }
}

}  // namespace

// Set by terminal_start: the Linux console takes its bell's pitch and length from escape sequences.
bool linux_console = false;

int64_t output_clock_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void output_write_by(int fd, const char* bytes, size_t count, int64_t deadline) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    int64_t left = deadline - output_clock_ms();
    if (left <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

void output_finish(int64_t deadline) {
  if (pending_sent < pending.size())
    output_write_by(display_fd, pending.data() + pending_sent, pending.size() - pending_sent, deadline);
  pending.clear();
  pending_sent = 0;
  render_invalidate();  // whatever did not go is painted anew when the terminal is taken again
}

int output_pending_fd() { return pending_sent < pending.size() ? display_fd.load() : -1; }

void terminal_write(const char* bytes, size_t count) {
  if (display_fd < 0 || !terminal_held) return;
  drain_pending();
  if (pending.empty()) {
    ssize_t n = write_now(display_fd, bytes, count);
    if (n < 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  if (count > 0 && pending.size() + count <= PENDING_LIMIT) pending.append(bytes, count);
}

void terminal_flush() {
  if (display_fd < 0 || !terminal_held) return;
  drain_pending();
  if (!pending.empty()) return;  // the screen follows once the terminal has taken the last one
  static std::string out;
  out.clear();
  render_screen(out);
  size_t count = out.size();
  ssize_t n = write_now(display_fd, out.data(), count);
  if (n >= 0 && static_cast<size_t>(n) < count) pending.assign(out, static_cast<size_t>(n), std::string::npos);
}

void prepare_wait() { terminal_flush(); }

void platform_bell() { terminal_write(BELL, sizeof BELL - 1); }

// No program can switch a terminal's NumLock: the keypad goes into
// application mode, so that its keys are told from the main row's, and the
// decoder takes them as digits only where the terminal says NumLock is on.
void numlock_on() {
  keypad_application = true;
  terminal_write(KEYPAD_APPLICATION, sizeof KEYPAD_APPLICATION - 1);
}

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
