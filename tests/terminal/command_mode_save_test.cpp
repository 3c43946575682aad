// A command's save and the operator's Ctrl-C: the first one lets the save
// finish (nothing is left beside the target); a second one in the middle of a
// save removes its temporary file and ends the program with the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/command_mode.h"
#include "platform/files.h"
#include "platform/posix/file_ops.h"

namespace fs = std::filesystem;

namespace {

int interrupts_at_fsync = 0;
void interrupt_at_fsync(FileStep step) {
  if (step != FILE_FSYNC) return;
  for (int i = 0; i < interrupts_at_fsync; ++i) raise(SIGINT);
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(CommandModeSave, CtrlCLetsTheSaveFinishASecondOneRemovesItsTemporaryFile) {
  const struct {
    int interrupts;
    bool signalled;  // the program ended by SIGINT rather than by its own exit
    std::set<std::string> left;
  } cases[] = {
      {1, false, {"x.cfg"}},
      {2, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interrupts);
    char pattern[] = "/tmp/kpap-command-save-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(95);
      command_mode_start();
      interrupts_at_fsync = c.interrupts;
      file_step_hook = interrupt_at_fsync;
      const uint8_t bytes[] = {'n', 'e', 'w'};
      bool saved = file_save("x.cfg", bytes, sizeof bytes).ok();
      _exit(saved && command_interrupted() == SIGINT ? 0 : 97);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGINT);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(entries(dir), c.left);
    fs::remove_all(dir);
  }
}

}  // namespace
