// A terminal named as the pager's port: kpap's own (its controlling terminal,
// or what its standard input, output or error is) is refused before it is
// opened, and any other has its modes back once kpap closes it. The
// terminals are the test's own pseudo-terminals.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/e2e/fault_support.h"
#include "drive/terminal_run/child.h"

namespace {

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// kpap read -p the pseudo-terminal, with it as the controlling terminal and
// as the standard streams marked in streams ("0", "1", "2"); the others are
// /dev/null, standard error a pipe unless it is the terminal. Stopped with
// SIGINT after wait_ms when it is still running.
struct Outcome {
  int status;
  std::string said;
};
Outcome read_from(Pty& pty, bool controlling, const std::string& streams, int wait_ms = 3000) {
  int err[2];
  if (pipe(err) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (controlling) ioctl(pty.slave, TIOCSCTTY, 0);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
      dup2(streams.find(static_cast<char>('0' + fd)) != std::string::npos ? pty.slave : fd == 2 ? err[1] : null, fd);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    set_program_environment("/nonexistent/kpap-e2e/COM1", "/nonexistent/kpap-e2e/COM2", {{"KPAP_LOG", ""}});
    exec_program(KPAP_BINARY, {"read", "-p", pty.path});
  }
  close(err[1]);
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited == wait_ms) kill(pid, SIGINT);
    usleep(10 * 1000);
  }
  std::string said = read_all(err[0]);
  close(err[0]);
  if (streams.find('2') != std::string::npos) {
    fcntl(pty.master, F_SETFL, O_NONBLOCK);
    said = read_all(pty.master);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

struct OwnCase {
  const char* name;
  bool controlling;
  const char* streams;
};
const OwnCase own_cases[] = {
    {"ControllingTerminal", true, ""},
    {"StandardInput", false, "0"},
    {"StandardOutput", false, "1"},
    {"StandardError", false, "2"},
};

class OwnTerminal : public testing::TestWithParam<OwnCase> {};

TEST_P(OwnTerminal, IsRefusedAsThePort) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  Outcome o = read_from(pty, GetParam().controlling, GetParam().streams);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.said.find(pty.path + ": is this terminal, not a serial port"), std::string::npos) << o.said;
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(same_modes(before, after));
}

INSTANTIATE_TEST_SUITE_P(Ports, OwnTerminal, testing::ValuesIn(own_cases),
                         [](const testing::TestParamInfo<OwnCase>& info) { return info.param.name; });

// Another terminal is taken as the port (nobody answers on it) and has its
// modes back when kpap closes it.
TEST(PortModes, AreGivenBackOnClose) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  Outcome o = read_from(pty, false, "", 500);
  EXPECT_EQ(o.status, 130) << o.said;
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(same_modes(before, after));
}

}  // namespace
