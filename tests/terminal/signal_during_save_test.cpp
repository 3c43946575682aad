// A signal in the middle of a settings save, in a child on a pseudo-terminal:
// one that ends the program at once removes the save's temporary file with
// the terminal given back; a termination signal lets the save finish first.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/posix/file_ops.h"
#include "platform/terminal/terminal.h"
#include "tests/support/terminal_given_back.h"
#include "tests/support/unknown_terminal.h"

namespace fs = std::filesystem;

namespace {

const std::string RESTORED = terminal_given_back();

int signal_to_send = 0;
void signal_at_fsync(FileStep step) {
  if (step == FILE_FSYNC) raise(signal_to_send);
}

void save_with_a_signal() {
  if (!terminal_start()) _exit(98);
  file_step_hook = signal_at_fsync;
  const uint8_t bytes[] = {'n', 'e', 'w'};
  if (!file_save("x.cfg", bytes, sizeof bytes).ok()) _exit(97);
  file_step_hook = nullptr;
  key_read();  // a termination signal is taken here
  _exit(96);
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(SignalDuringSave, RemovesTheTemporaryFileOrLetsTheSaveFinish) {
  const struct {
    int signal_number;
    std::set<std::string> left;
  } cases[] = {
      {SIGUSR1, {}},
      {SIGALRM, {}},
      {SIGRTMIN, {}},
      {SIGTERM, {"x.cfg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    char pattern[] = "/tmp/kpap-save-signal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      forget_terminal_identity();
      if (chdir(dir.c_str()) != 0) _exit(95);
      signal_to_send = c.signal_number;
      save_with_a_signal();
    }
    std::string output;
    int status = -1;
    // The terminal reports its end (a read fails) a little before the child can be waited for.
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) != pid; ++i) {
      pollfd p{master, POLLIN, 0};
      char buffer[4096];
      ssize_t n = poll(&p, 1, 10) > 0 ? read(master, buffer, sizeof buffer) : 0;
      if (n > 0)
        output.append(buffer, static_cast<size_t>(n));
      else
        usleep(10 * 1000);
    }
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 50) > 0;) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    EXPECT_EQ(entries(dir), c.left);
    EXPECT_GE(output.size(), RESTORED.size());
    EXPECT_EQ(output.substr(output.size() - std::min(output.size(), RESTORED.size())), RESTORED);
    fs::remove_all(dir);
  }
}

}  // namespace
