// A command's signals as its links take them: one signal ends the waits of
// every link, and a link writing its banks lets the first one pass.
#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>

#include "link/command_signals.h"
#include "platform/command_mode.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/support/fixture.h"

namespace {

class CommandSignals : public ProgramTest {
 protected:
  void watch(std::initializer_list<Link*> links) {
    for (Link* link : links) link->cancel.watch(command_signal_check, link);
  }
};

TEST_F(CommandSignals, OneSignalEndsTheWaitsOfEveryLink) {
  Link a, b;
  watch({&a, &b});
  EXPECT_FALSE(a.cancel.requested());
  EXPECT_FALSE(b.cancel.requested());
  virt_interrupt(SIGINT);
  EXPECT_TRUE(a.cancel.requested());
  EXPECT_TRUE(b.cancel.requested());
  // Each takes it once: what a link does after it (F6) is not broken off again.
  a.cancel.clear();
  b.cancel.clear();
  EXPECT_FALSE(a.cancel.requested());
  EXPECT_FALSE(b.cancel.requested());
}

// The holds nest: a write that ends does not let the signal through to a
// write still under way; the links not writing stop at once.
TEST_F(CommandSignals, TheFirstSignalLetsEachWriteUnderWayFinish) {
  Link idle, done_writing, writing;
  watch({&idle, &done_writing, &writing});
  InterruptHold hold(writing, true);
  { InterruptHold finished(done_writing, true); }
  virt_interrupt(SIGINT);
  EXPECT_TRUE(idle.cancel.requested());
  EXPECT_TRUE(done_writing.cancel.requested());
  EXPECT_FALSE(writing.cancel.requested());
  EXPECT_EQ(command_interrupted(), SIGINT);  // remembered: the command stops once the write is done
}

TEST_F(CommandSignals, AFirstSignalDuringAWriteDoesNotBreakOffWhatFollowsIt) {
  Link link;
  watch({&link});
  {
    InterruptHold hold(link, true);
    virt_interrupt(SIGINT);
  }
  EXPECT_FALSE(link.cancel.requested());  // F6 after the verified write still goes out
}

// The hold ends with its write: the next signal is a first one with nothing
// held, and one more would end the program (the virtual back end counts it no more).
TEST_F(CommandSignals, AfterAHeldWriteEndsTheNextSignalsActAtOnce) {
  Link link;
  watch({&link});
  { InterruptHold hold(link, true); }
  virt_interrupt(SIGINT);
  EXPECT_TRUE(link.cancel.requested());
  virt_interrupt(SIGINT);
  EXPECT_EQ(command_signal_count(), 1);
}

TEST_F(CommandSignals, ASecondSignalBreaksOffEveryWrite) {
  Link a, b;
  watch({&a, &b});
  InterruptHold hold_a(a, true);
  InterruptHold hold_b(b, true);
  virt_interrupt(SIGINT);
  EXPECT_FALSE(a.cancel.requested());
  EXPECT_FALSE(b.cancel.requested());
  virt_interrupt(SIGINT);
  EXPECT_TRUE(a.cancel.requested());
  EXPECT_TRUE(b.cancel.requested());
}

}  // namespace
