/*
 * Runs a program with its output and errors captured through two pipes, read in one poll loop so
 * that neither fills up and blocks the child, and reaps the child once both have ended.
 */
#include "drive/terminal_run/plain_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "drive/terminal_run/child.h"

bool read_pipes(int (&fds)[2], std::string* const (&sinks)[2], int timeout_ms) {
  // poll ignores an entry whose descriptor is -1, so one stream can end while the other is still
  // read.
  pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
  if (poll(polled, 2, timeout_ms) <= 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    ssize_t n = read(fds[i], buf, sizeof buf);
    if (n > 0) {
      sinks[i]->append(buf, static_cast<size_t>(n));
    } else {
      close(fds[i]);
      fds[i] = -1;
    }
  }
  return true;
}

PlainRun run_plain(const std::string& binary, const std::vector<std::string>& args, const std::string& stdin_path,
                   const Environment& env) {
  PlainRun result;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int in = open(stdin_path.c_str(), O_RDWR | O_NOCTTY);
    if (in < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    set_program_environment("/nonexistent/kpap-e2e/COM1", "/nonexistent/kpap-e2e/COM2", env);
    exec_program(binary, args);
  }
  // The parent has to drop its write ends, or the pipes would stay open after the child's exit and
  // read would not report their end.
  close(out[1]);
  close(err[1]);
  int fds[2] = {out[0], err[0]};
  while (fds[0] >= 0 || fds[1] >= 0) {
    if (!read_pipes(fds, {&result.out, &result.err}, 5000)) {
      kill(pid, SIGKILL);  // hung: end it rather than the whole test run
      break;
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  waitpid(pid, &result.status, 0);
  return result;
}
