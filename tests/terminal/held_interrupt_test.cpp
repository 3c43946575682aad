// A command's hold on the interrupt ends with the write it covered: after it,
// a first signal ends the waits and a second ends the program at once, as
// when nothing was ever held.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/command_mode.h"

namespace {

TEST(HeldInterrupt, AfterTheWriteASecondSignalEndsTheProgramAtOnce) {
  const struct {
    const char* what;
    bool held_before;
  } cases[] = {{"nothing held", false}, {"a write held it and ended", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      command_mode_start();
      if (c.held_before) {
        command_hold_interrupt(true);
        command_hold_interrupt(false);
      }
      raise(SIGINT);
      if (command_signal_count() != 1) _exit(97);
      raise(SIGINT);
      _exit(0);  // the second signal was taken as a first one
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
  }
}

}  // namespace
