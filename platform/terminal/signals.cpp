// Signals. A resize, a termination signal and a stop are written into a pipe
// that every wait polls, so the foreground handles them between two steps:
// a termination signal lets a wait for the pager return (its operation ends
// and is logged) and ends the program at the next other wait.
// Every other signal that would end the program puts the terminal back and
// removes a save's temporary file at once, then ends it as the signal would.
// A write to a file past its size limit or to a closed pipe fails with an
// error instead, which the program reports.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "platform/files.h"
#include "platform/terminal/terminal_io.h"

namespace {

// Events besides the termination signals, which are posted as their numbers.
constexpr uint8_t RESIZE_EVENT = 'W';    // no signal has these numbers
constexpr uint8_t STOP_EVENT = 'S';
constexpr uint8_t CONTINUE_EVENT = 'C';

constexpr int termination_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int ignored_signals[] = {SIGXFSZ, SIGPIPE};
// Whose default action ends the program; left alone when ignored on arrival.
constexpr int ending_signals[] = {
    SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

int event_pipe[2] = {-1, -1};
std::atomic<int> termination_pending{0};
bool termination_deferred = false;  // a wait for the port: the link ends its operation first
std::atomic<int> continues{0};
struct sigaction previous_actions[NSIG];
bool installed[NSIG];

void post_event(uint8_t event) {
  int saved = errno;
  if (write(event_pipe[1], &event, 1) < 0) {
    // A full pipe already holds an event; the waits will see it.
  }
  errno = saved;
}

void on_resize(int) { post_event(RESIZE_EVENT); }
void on_stop(int) { post_event(STOP_EVENT); }

void on_continue(int) {
  ++continues;
  post_event(CONTINUE_EVENT);
}

void on_termination(int signal_number) {
  // A second one while the first is still pending: the foreground is not
  // waiting, so give the terminal back from here.
  if (termination_pending.exchange(signal_number) != 0) terminal_abort(signal_number);
  post_event(static_cast<uint8_t>(signal_number));
}

void on_ending(int signal_number) { terminal_abort(signal_number); }

void set_action(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, &previous_actions[signal_number]);
  installed[signal_number] = true;
}

void set_unless_ignored(int signal_number, void (*handler)(int)) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  set_action(signal_number, handler);
}

// Ctrl-Z from the shell's side (kill -TSTP): the terminal goes back to the
// shell and the program stops. A stop that the system discards (the process
// group is orphaned, as under a terminal multiplexer's first command) leaves
// the program running: it takes the terminal again at once.
void stop() {
  terminal_release();
  int before = continues.load();
  struct sigaction handler;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGTSTP, &fallback, &handler);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &handler, nullptr);
  if (continues.load() == before) terminal_take();
}

// Continued: the terminal is taken again only in the foreground. In the
// background (bg) it stays the shell's and the program stops again, as a
// background job that wants its terminal does, until fg continues it there.
void resume() {
  if (keyboard_fd < 0) return;
  if (tcgetpgrp(keyboard_fd) == getpgrp())
    terminal_take();
  else if (!terminal_held)
    raise(SIGTTOU);
}

void read_events() {
  uint8_t events[64];
  ssize_t n;
  bool resized = false, stopped = false, continued = false;
  while ((n = read(event_pipe[0], events, sizeof events)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      resized |= events[i] == RESIZE_EVENT;
      stopped |= events[i] == STOP_EVENT;
      continued |= events[i] == CONTINUE_EVENT;
    }
  }
  if (int signal_number = termination_pending.load(); signal_number && !termination_deferred)
    terminal_abort(signal_number);
  if (stopped) stop();
  if (continued) resume();
  if (resized) terminal_resized();
  if (resized || stopped || continued) terminal_flush();
}

}  // namespace

int termination_requested() { return termination_pending.load(); }

void wait_defers_termination(bool defer) { termination_deferred = defer; }

void signals_install() {
  if (event_pipe[0] < 0 && pipe2(event_pipe, O_NONBLOCK | O_CLOEXEC) != 0) event_pipe[0] = event_pipe[1] = -1;
  termination_pending = 0;
  set_action(SIGWINCH, on_resize);
  set_action(SIGTSTP, on_stop);
  set_action(SIGCONT, on_continue);
  for (int s : termination_signals) set_action(s, on_termination);
  for (int s : fault_signals) set_action(s, on_ending);
  for (int s : ignored_signals) set_action(s, SIG_IGN);
  for (int s : ending_signals) set_unless_ignored(s, on_ending);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) set_unless_ignored(s, on_ending);
}

int clock_resumptions() { return continues.load(); }

void signals_for_command(void (*on_ending)(int)) {
  set_action(SIGCONT, on_continue);  // counted only: a command has no terminal to take again
  for (int s : termination_signals) set_action(s, on_ending);
  for (int s : ending_signals) set_unless_ignored(s, on_ending);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) set_unless_ignored(s, on_ending);
  for (int s : ignored_signals) set_action(s, SIG_IGN);
}

void signals_remove() {
  for (int s = 1; s < NSIG; ++s) {
    if (!installed[s]) continue;
    sigaction(s, &previous_actions[s], nullptr);
    installed[s] = false;
  }
}

void terminal_abort(int signal_number) {
  terminal_restore();
  file_abandon_save();
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

void wait_events(bool keyboard, const PortPoll* ports, int port_count, int timeout_ms) {
  if (int signal_number = termination_pending.load()) {
    if (!termination_deferred) terminal_abort(signal_number);
    return;  // the wait for the port returns: its operation ends first
  }
  static std::vector<pollfd> fds;  // its memory kept from wait to wait
  fds.clear();
  if (event_pipe[0] >= 0) fds.push_back({event_pipe[0], POLLIN, 0});
  if (keyboard && keyboard_fd >= 0) fds.push_back({keyboard_fd, POLLIN, 0});
  if (operator_fd >= 0) fds.push_back({operator_fd, POLLIN, 0});
  nfds_t wake = fds.size();
  if (command_wake_fd >= 0) fds.push_back({command_wake_fd, POLLIN, 0});
  for (int i = 0; i < port_count; ++i)
    if (ports[i].fd >= 0 && ports[i].events) fds.push_back({ports[i].fd, ports[i].events, 0});
  nfds_t count = fds.size();
  // Output the terminal has not taken yet goes out as soon as it takes more.
  nfds_t output = count;
  if (int display = output_pending_fd(); display >= 0) fds.push_back({display, POLLOUT, 0});
  count = fds.size();
  int ready = poll(fds.data(), count, timeout_ms);
  if (ready > 0 && event_pipe[0] >= 0 && (fds[0].revents & POLLIN)) read_events();
  if (ready > 0) operator_keys_take();
  if (ready > 0 && output < count && fds[output].revents != 0) terminal_flush();
  if (ready > 0 && command_wake_fd >= 0 && fds[wake].revents != 0) {
    uint8_t wakes[16];
    while (read(command_wake_fd, wakes, sizeof wakes) > 0) {
    }
  }
}
