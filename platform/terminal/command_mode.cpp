// The terminal back end for a command: no keyboard. A signal that would end
// the program asks the waits in progress to end (command_signal_count) and
// wakes them through a pipe that every wait polls. The terminal's modes are
// touched only while an operation runs with a terminal on standard input: a
// Ctrl-B typed there then asks the waits to end as well (operator_take_ctrl_b).
#include "platform/command_mode.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <string>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/input_lines.h"
#include "platform/platform.h"
#include "platform/terminal/terminal_io.h"

int operator_fd = -1;
int command_wake_fd = -1;

namespace {

int interrupt_pipe[2] = {-1, -1};
std::atomic<int> interrupted{0};
std::atomic<int> held{0};  // steps under way that hold the interrupt (one a station)
std::atomic<bool> waits_told{false};  // every wait, held or not, has been asked to end
std::atomic<int> signals_counted{0};   // signals that asked the waits to end
std::atomic<int> resizes{0};           // SIGWINCH of standard error's terminal
InputLines lines;

// The terminal's modes while operator_keys_begin has them changed.
termios operator_modes;
std::atomic<bool> keys_taken{false};
bool keys_ended = false;  // standard input ended while its keys were taken
bool ctrl_b_typed = false;  // and a Ctrl-B came there, not yet taken
constexpr uint8_t CTRL_B = 0x02;

// The terminal's modes before operator_echo_off.
termios echo_modes;
std::atomic<bool> echo_taken{false};

void give_modes_back() {
  if (keys_taken.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &operator_modes);
  if (echo_taken.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &echo_modes);
}

void on_ending_signal(int signal_number) {
  int none = 0;
  bool first = interrupted.compare_exchange_strong(none, signal_number);
  // Once every wait has been told and it comes again, the operation has not
  // ended: end the program as the signal would.
  if (waits_told.load()) {
    give_modes_back();
    file_abandon_save();
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  // The first one while a step holds it leaves that step running.
  if (!(first && held > 0)) waits_told = true;
  ++signals_counted;
  int saved = errno;
  uint8_t wake = 1;
  if (write(interrupt_pipe[1], &wake, 1) < 0) {
    // The pipe holds two bytes at most before a wait drains it: it always goes in.
  }
  errno = saved;
}

void on_resize_signal(int) {
  ++resizes;
  int saved = errno;
  uint8_t wake = 0;
  if (write(interrupt_pipe[1], &wake, 1) < 0) {
    // A full pipe already wakes the wait.
  }
  errno = saved;
}

// Takes what standard input has now; true when it had something or ended.
bool read_input() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char bytes[512];
  ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    lines.end();
    return true;
  }
  lines.add(bytes, static_cast<size_t>(n));
  return true;
}

}  // namespace

void command_mode_start() {
  if (interrupt_pipe[0] >= 0) return;  // once for the whole run
  if (pipe2(interrupt_pipe, O_NONBLOCK | O_CLOEXEC) != 0) interrupt_pipe[0] = interrupt_pipe[1] = -1;
  command_wake_fd = interrupt_pipe[0];
  signals_for_command(on_ending_signal);
  struct sigaction action{};
  action.sa_handler = on_resize_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

int command_interrupted() { return interrupted.load(); }

int command_signal_count() { return signals_counted.load(); }

bool interrupt_is_ctrl_c(int signal_number) {
  return signal_number == SIGINT || signal_number == SIGQUIT || signal_number == SIGTERM || signal_number == SIGHUP;
}

std::string command_interrupt_text() {
  int s = interrupted.load();
  if (s == 0 || interrupt_is_ctrl_c(s)) return "interrupted";
  const char* name = sigabbrev_np(s);
  std::string named = name                                ? "SIG" + std::string(name)
                      : s >= SIGRTMIN && s <= SIGRTMAX ? "SIGRTMIN+" + std::to_string(s - SIGRTMIN)
                                                       : "signal " + std::to_string(s);
  return "interrupted by " + named;
}

int command_interrupt_status() {
  int s = interrupted.load();
  return s == 0 || interrupt_is_ctrl_c(s) ? 128 + SIGINT : 128 + s;
}

void command_hold_interrupt(bool hold) { held += hold ? 1 : -1; }

bool operator_read_line(std::string& line) {
  operator_fd = STDIN_FILENO;
  for (;;) {
    if (lines.next(line)) break;
    if (lines.ended() || interrupted) {
      operator_fd = -1;
      return false;
    }
    if (!read_input()) wait_once(true, nullptr, 0, -1);
  }
  operator_fd = -1;
  return !interrupted;
}

bool operator_poll_line(std::string& line, bool& ended) { return lines.poll(line, ended, read_input); }

bool operator_watch(bool on) {
  operator_fd = on ? STDIN_FILENO : -1;
  return true;
}

bool operator_input_ready() {
  if (operator_fd < 0 || keys_taken) return false;
  pollfd p{operator_fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

int error_terminal_columns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int error_terminal_rows() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

int command_resize_count() { return resizes.load(); }

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

void operator_discard_typed() {
  if (!input_is_terminal()) return;
  tcflush(STDIN_FILENO, TCIFLUSH);
  lines.discard();
}

bool operator_keys_begin() {
  // A background job must not change the terminal of the one in front.
  if (keys_taken || !input_is_terminal() || tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  if (tcgetattr(STDIN_FILENO, &operator_modes) != 0) return false;
  termios modes = operator_modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C is still a signal
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  keys_taken = true;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) {
    keys_taken = false;
    return false;
  }
  keys_ended = false;
  ctrl_b_typed = false;
  operator_fd = STDIN_FILENO;  // the waits wake for what is typed
  return true;
}

void operator_keys_end() {
  if (!keys_taken) return;
  operator_fd = -1;
  give_modes_back();
}

bool operator_echo_off() {
  if (echo_taken || !input_is_terminal() || tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  if (tcgetattr(STDIN_FILENO, &echo_modes) != 0) return false;
  termios modes = echo_modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  echo_taken = true;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) echo_taken = false;
  return echo_taken;
}

void operator_echo_on() {
  if (echo_taken.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &echo_modes);
}

bool operator_take_ctrl_b() {
  operator_keys_take();
  bool typed = ctrl_b_typed;
  ctrl_b_typed = false;
  return typed;
}

void operator_keys_take() {
  if (!keys_taken || keys_ended) return;
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    uint8_t bytes[256];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      keys_ended = true;  // nothing more will come: stop waking for it
      operator_fd = -1;
      return;
    }
    for (ssize_t i = 0; i < n; ++i)
      if (bytes[i] == CTRL_B) ctrl_b_typed = true;
  }
}
