// A serial device that another program holds locked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

// The lock is taken the way serial tools take it; kpap must give up at once
// and say who has the device, not wait through the contact's time-outs.
TEST(PortLock, ALockedDeviceIsReportedWithItsNameAtOnce) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string path = ttyname(slave);
  ASSERT_EQ(flock(slave, LOCK_EX | LOCK_NB), 0);

  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", path}}));
  run_key(run, KEY_F3);
  ASSERT_TRUE(run_wait_text(run, 1, 21, "Press any key to continue...", 3000));
  EXPECT_EQ(run_text(run, 1, 19, static_cast<int>(path.size()) + 27), path + ": in use by another program");
  EXPECT_EQ(run_text(run, 1, 20, 30), "Error in serial communication!");

  // Once the other program lets go, the next operation opens the device.
  run_key(run, KEY_SPACE);
  ASSERT_EQ(flock(slave, LOCK_UN), 0);
  run_key(run, KEY_F3);
  ASSERT_TRUE(run_wait_text(run, 1, 20, "Contacting pager. Please wait.", 3000));
  char syn = 0;
  ASSERT_EQ(read(master, &syn, 1), 1);
  EXPECT_EQ(syn, 0x16);
  close(master);
  close(slave);
}

}  // namespace
