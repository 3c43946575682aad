/*
 * Forks a child whose standard input comes from a path and whose two output streams go to separate
 * pipes, then gathers both until they close and returns them with the wait status.
 */
#include "tests/terminal_run/plain_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tests/terminal_run/child.h"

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
  // The parent must drop its write ends, or the pipes would never report their end after the child
  // exits.
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  for (int open_pipes = 2; open_pipes > 0;) {
    // The 5 seconds run anew for each wait, so a long run that keeps writing is not killed.
    if (poll(fds, 2, 5000) <= 0) {
      kill(pid, SIGKILL);  // hung: end it rather than the whole test run
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        // Poll skips a negative descriptor, so the other pipe can go on alone.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  waitpid(pid, &result.status, 0);
  return result;
}
