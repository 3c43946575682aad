/*
 * Forks the simulator with its output on a pipe, takes the first line as the path for kpap to
 * open, and leaves the child to its PagerSim until sim_stop or the destructor reaps it.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "drive/terminal_run/child.h"

bool kpap_start(TerminalRun& run, const Environment& env) { return kpap_ready(run, KPAP_BINARY, env); }

bool kpap_step_choice(TerminalRun& run, int row, const std::string& text) {
  run_send(run, " ");
  // Padded to the field's 18 columns so that leftovers of a longer value cannot match; text must
  // not exceed 18 characters.
  std::string value = text + std::string(18 - text.size(), ' ');
  return run_wait(run, [&] {
    return run_text(run, 55, row, 18) == value && run_cursor_column(run) == 54 && run_cursor_row(run) == row;
  });
}

PagerSim::~PagerSim() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool sim_start(PagerSim& sim, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return false;
  sim.pid = fork();
  if (sim.pid < 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  if (sim.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    exec_program(KPAP_SIM_BINARY, args);
  }
  // With the parent's write end closed, a simulator that dies early gives end of file instead of a
  // 5 s wait.
  close(out[1]);
  // The first line is the path; a simulator that fails says why on standard error.
  pollfd p{out[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') sim.path += c;
  close(out[0]);
  return !sim.path.empty();
}

int sim_stop(PagerSim& sim) {
  int status = -1;
  if (sim.pid > 0) {
    kill(sim.pid, SIGTERM);
    waitpid(sim.pid, &status, 0);
    // Keeps the destructor from signalling a process that has already been reaped.
    sim.pid = -1;
  }
  return status;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  uint8_t buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  close(fd);
  return bytes;
}
