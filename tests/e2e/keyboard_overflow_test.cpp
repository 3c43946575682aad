// Keys that arrive faster than kpap can take them.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

// 70 Downs in one write: the key queue takes 64 and rings the bell for each
// of the other six, which are lost; none of the 64 is lost or doubled.
TEST(Keyboard, AFullQueueRingsTheBellForTheKeysItLoses) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  std::string downs;
  for (int i = 0; i < 70; ++i) downs += xterm_key(KEY_DOWN);
  int beeps = run_beeps(run);
  run_send(run, downs);
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) >= beeps + 6; }));
    run_key(run, KEY_F7);  // a marker: once the footer shows it, every Down has been taken
  ASSERT_TRUE(run_wait_text(run, 67, 25, "COM port 2"));
  EXPECT_EQ(run_beeps(run), beeps + 6);
  EXPECT_EQ(run_cursor_row(run), 4 + 64 % 11);
}

}  // namespace
