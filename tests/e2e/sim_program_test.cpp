// The kpap-pager-sim program: its command line, and the pager on its pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

TEST(SimProgram, HelpAndBadOptions) {
  PlainRun help = run_plain(KPAP_SIM_BINARY, {"--help"});
  EXPECT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0);
  EXPECT_NE(help.out.find("--fault"), std::string::npos);

  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--mode", "sleep"}, {"--link"}, {"--fault", "16:what"}, {"extra"}}) {
    SCOPED_TRACE(args[0]);
    PlainRun bad = run_plain(KPAP_SIM_BINARY, args);
    EXPECT_TRUE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 2);
    EXPECT_NE(bad.err.find("Usage:"), std::string::npos);
    EXPECT_TRUE(bad.out.empty());
  }
}

// The simulator running in the background, its terminal's path read from its output.
struct Simulator {
  pid_t pid = -1;
  std::string path;

  explicit Simulator(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(KPAP_SIM_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(KPAP_SIM_BINARY, argv.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') path += c;
    close(out[0]);
  }

  // SIGTERM, and the exit status.
  int stop() {
    int status = -1;
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
      pid = -1;
    }
    return status;
  }
  ~Simulator() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

int open_line(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd >= 0) {
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// Sends one byte and collects what comes back within a short while.
std::string exchange(int fd, uint8_t byte) {
  if (write(fd, &byte, 1) != 1) return "write failed";
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, got.empty() ? 2000 : 50) > 0) {
    char buffer[16];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST(SimProgram, AnswersOnItsTerminalAcrossReopens) {
  char dir_template[] = "/tmp/kpap-sim-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string link = std::string(dir_template) + "/pager";
  Simulator sim({"--link", link, "--pace"});
  ASSERT_EQ(sim.path.rfind("/dev/pts/", 0), 0u) << sim.path;
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(sim.path, target);

  int fd = open_line(link);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(exchange(fd, 0x16), "G");     // operation mode
  EXPECT_EQ(exchange(fd, 0x05), "\x06");  // into service mode
  EXPECT_EQ(exchange(fd, 0x16), "\x16");
  close(fd);

  // The program closed the line; the next open finds the pager as it left it.
  fd = open_line(sim.path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(exchange(fd, 0x16), "\x16");
  EXPECT_EQ(exchange(fd, 0x04), "\x06");
  EXPECT_EQ(exchange(fd, 0x16), "G");
  close(fd);

  int status = sim.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(access(link.c_str(), F_OK), -1);  // the link is gone with it
  rmdir(dir_template);
}

}  // namespace
