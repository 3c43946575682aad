// Signals: a resize and the termination signals are written into a pipe that
// every wait polls, so the foreground handles them between two steps; a fatal
// signal puts the terminal back at once and takes its default action.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/terminal/terminal_io.h"

namespace {

constexpr uint8_t RESIZE_EVENT = 'W';  // no signal has this number
constexpr int termination_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int event_pipe[2] = {-1, -1};
std::atomic<int> termination_pending{0};
struct sigaction previous_actions[NSIG];

void post_event(uint8_t event) {
  int saved = errno;
  if (write(event_pipe[1], &event, 1) < 0) {
    // A full pipe already holds an event; the waits will see it.
  }
  errno = saved;
}

void on_resize(int) { post_event(RESIZE_EVENT); }

void on_termination(int signal_number) {
  // A second one while the first is still pending: the foreground is not
  // waiting, so give the terminal back from here.
  if (termination_pending.exchange(signal_number) != 0) {
    terminal_restore();
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  post_event(static_cast<uint8_t>(signal_number));
}

void on_fatal(int signal_number) {
  terminal_restore();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered with the default action once the handler returns
}

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, &previous_actions[signal_number]);
}

void read_events() {
  uint8_t events[64];
  ssize_t n;
  bool resized = false;
  while ((n = read(event_pipe[0], events, sizeof events)) > 0)
    for (ssize_t i = 0; i < n; ++i)
      if (events[i] == RESIZE_EVENT) resized = true;
  if (int signal_number = termination_pending.load()) terminal_abort(signal_number);
  if (resized) {
    terminal_resized();
    terminal_flush();
  }
}

}  // namespace

void signals_install() {
  if (event_pipe[0] < 0 && pipe2(event_pipe, O_NONBLOCK | O_CLOEXEC) != 0) event_pipe[0] = event_pipe[1] = -1;
  termination_pending = 0;
  set_handler(SIGWINCH, on_resize);
  for (int s : termination_signals) set_handler(s, on_termination);
  for (int s : fatal_signals) set_handler(s, on_fatal);
}

void signals_remove() {
  sigaction(SIGWINCH, &previous_actions[SIGWINCH], nullptr);
  for (int s : termination_signals) sigaction(s, &previous_actions[s], nullptr);
  for (int s : fatal_signals) sigaction(s, &previous_actions[s], nullptr);
}

void wait_events(bool keyboard, int port, short port_events, int timeout_ms) {
  if (int signal_number = termination_pending.load()) terminal_abort(signal_number);
  pollfd fds[3];
  nfds_t count = 0;
  if (event_pipe[0] >= 0) fds[count++] = {event_pipe[0], POLLIN, 0};
  if (keyboard && keyboard_fd >= 0) fds[count++] = {keyboard_fd, POLLIN, 0};
  if (port >= 0 && port_events) fds[count++] = {port, port_events, 0};
  int ready = poll(fds, count, timeout_ms);
  if (ready > 0 && event_pipe[0] >= 0 && (fds[0].revents & POLLIN)) read_events();
}
