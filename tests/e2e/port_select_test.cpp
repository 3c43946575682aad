// The real binary's port selection: F7 opens the newly selected device at once,
// in the line mode every exchange needs, whatever a previous program left set.
#include <gtest/gtest.h>

#include <cerrno>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    termios t{};
    cfmakeraw(&t);
    t.c_iflag |= IGNPAR | INPCK;  // a previous program's parity checking
    if (openpty(&master, &slave, nullptr, &t, nullptr) == 0) path = ttyname(slave);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // Another program's attempt to lock the device fails while kpap holds it.
  bool held() {
    if (flock(slave, LOCK_EX | LOCK_NB) == 0) {
      flock(slave, LOCK_UN);
      return false;
    }
    return errno == EWOULDBLOCK;
  }
  tcflag_t parity_flags() {
    termios t{};
    tcgetattr(slave, &t);
    return t.c_iflag & (IGNPAR | INPCK);
  }
};

TEST(PortSelect, F7OpensTheNewPortAtOnceWithParityCheckingOff) {
  Pty com1, com2;
  ASSERT_FALSE(com1.path.empty());
  ASSERT_FALSE(com2.path.empty());
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", com1.path}, {"KPAP_COM2", com2.path}}));
  ASSERT_TRUE(run_wait(run, [&] { return com1.held(); }, 3000));
  EXPECT_EQ(com1.parity_flags(), 0u);
  EXPECT_FALSE(com2.held());

  run_key(run, KEY_F7);
  ASSERT_TRUE(run_wait_text(run, 65, 25, "  COM port 2", 3000));
  ASSERT_TRUE(run_wait(run, [&] { return com2.held(); }, 3000));
  EXPECT_EQ(com2.parity_flags(), 0u);
  EXPECT_FALSE(com1.held());
  EXPECT_EQ(run_text(run, 1, 20, 40), std::string(40, ' '));  // silently
}

}  // namespace
