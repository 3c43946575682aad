/*
 * Runs the kpap binary as a child process and gives the test its input, its output text and its
 * exit status. A start function forks, connects pipes or a pseudo-terminal to the child and keeps
 * the parent's ends in the CommandProcess. The wait functions then share pump, which collects new
 * output into out_text and err_text, so text arrives only while a test is waiting. The exit status
 * is known only after command_wait_exit has reaped the child.
 */
#include "tests/e2e/command_process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "drive/terminal_run/child.h"
#include "drive/terminal_run/plain_run.h"

namespace {

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The search moves on by the
// length of what, so what must not be empty.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Reads what both outputs have, waiting up to timeout_ms for the first byte.
void pump(CommandProcess& run, int timeout_ms) {
  // The descriptors are copied back because the wait loops take a negative one as a closed output.
  int fds[2] = {run.out, run.err};
  read_pipes(fds, {&run.out_text, &run.err_text}, timeout_ms);
  run.out = fds[0];
  run.err = fds[1];
}

}  // namespace

CommandProcess::~CommandProcess() {
  // Once exited is set the child has been reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (pid > 0 && !exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  for (int fd : {in, out, err})
    if (fd >= 0) close(fd);
}

bool command_start(CommandProcess& run, const std::vector<std::string>& args, const Environment& env,
                   bool error_on_terminal) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0) return false;
  int err_child = -1;
  if (error_on_terminal) {
    int master = -1;
    if (openpty(&master, &err_child, nullptr, nullptr, nullptr) != 0) return false;
    err[0] = master;
  } else {
    if (pipe(err) != 0) return false;
    err_child = err[1];
  }
  run.pid = fork();
  if (run.pid < 0) return false;
  if (run.pid == 0) {
    setsid();  // no controlling terminal: the command must not need one
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err_child, STDERR_FILENO);
    // The child would otherwise hold the write end of its own input pipe and never see end of
    // input after command_close_input.
    for (int fd = 3; fd < 256; ++fd) close(fd);
    set_program_environment("/nonexistent/kpap-e2e/COM1", "/nonexistent/kpap-e2e/COM2", env);
    exec_program(KPAP_BINARY, args);
  }
  close(in[0]);
  // While the parent kept this write end open, reading run.out could never reach end of file.
  close(out[1]);
  close(err_child);
  run.in = in[1];
  run.out = out[0];
  run.err = err[0];
  return true;
}

bool command_start_on_terminal(CommandProcess& run, const std::vector<std::string>& args, const Environment& env) {
  int out[2];
  if (pipe(out) != 0) return false;
  int master = -1, terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return false;
  run.pid = fork();
  if (run.pid < 0) return false;
  if (run.pid == 0) {
    // TIOCSCTTY needs a session leader without a controlling terminal, so setsid comes first.
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);  // the operator's terminal, with this session in front
    dup2(terminal, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(terminal, STDERR_FILENO);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    set_program_environment("/nonexistent/kpap-e2e/COM1", "/nonexistent/kpap-e2e/COM2", env);
    exec_program(KPAP_BINARY, args);
  }
  close(out[1]);
  close(terminal);
  run.in = master;
  run.out = out[0];
  // A second descriptor lets input and error be closed separately.
  run.err = dup(master);
  return true;
}

bool command_wait(CommandProcess& run, const std::function<bool()>& condition, int timeout_ms) {
  int64_t until = now_ms() + timeout_ms;
  for (;;) {
    if (condition()) return true;
    int64_t left = until - now_ms();
    if (left <= 0 || (run.out < 0 && run.err < 0)) return condition();
    pump(run, static_cast<int>(left < 100 ? left : 100));
  }
}

bool command_wait_err(CommandProcess& run, const std::string& text, int count, int timeout_ms) {
  return command_wait(run, [&] { return occurrences(run.err_text, text) >= static_cast<size_t>(count); }, timeout_ms);
}

void command_send(CommandProcess& run, const std::string& text) {
  if (write(run.in, text.data(), text.size()) < 0) {
    // The program has gone; its exit status tells the test.
  }
}

void command_close_input(CommandProcess& run) {
  if (run.in >= 0) close(run.in);
  run.in = -1;
}

bool command_wait_exit(CommandProcess& run, int timeout_ms) {
  int64_t until = now_ms() + timeout_ms;
  while (!run.exited) {
    pid_t done = waitpid(run.pid, &run.status, WNOHANG);
    if (done == run.pid) {
      run.exited = true;
      break;
    }
    if (now_ms() >= until) return false;
    // Reading while waiting keeps a child with much output from blocking on a full pipe and never
    // exiting.
    pump(run, 20);
  }
  while (run.out >= 0 || run.err >= 0) {
    int before_out = run.out, before_err = run.err;
    size_t had = run.out_text.size() + run.err_text.size();
    pump(run, 100);
    // A pseudo-terminal whose other side has gone may stay open here: stop when nothing more comes.
    if (run.out == before_out && run.err == before_err && run.out_text.size() + run.err_text.size() == had) break;
  }
  return true;
}

int command_exit_status(const CommandProcess& run) {
  return run.exited && WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}
