// Keys that arrive faster than kpap can take them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/harness.h"

namespace {

// 70 Downs in one write: the key queue takes 64 and rings the bell for the
// other six, which are lost, once (they are lost within 50 ms); none of the
// 64 is lost or doubled.
TEST(Keyboard, AFullQueueRingsTheBellForTheKeysItLoses) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  std::string downs;
  for (int i = 0; i < 70; ++i) downs += xterm_key(KEY_DOWN);
  int beeps = run_beeps(run);
  run_send(run, downs);
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) >= beeps + 1; }));
  // The queue may still be full when the bell rings: the marker goes once the
  // screen has been quiet a while, so that it is not lost like the six.
  run_settle(run, 300);
  run_key(run, KEY_F7);  // a marker: once the footer shows it, every Down has been taken
  ASSERT_TRUE(run_wait_text(run, 67, 25, "COM port 2"));
  EXPECT_EQ(run_beeps(run), beeps + 1);
  EXPECT_EQ(run_cursor_row(run), 4 + 64 % 11);
}

// A paste of 200 KB loses most of its keys; the bell rings at most once
// every 50 ms for them, not once a key.
TEST(Keyboard, APasteRingsTheBellAtMostOnceEveryFiftyMilliseconds) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  std::string paste;
  while (paste.size() < 200 * 1024) paste += xterm_key(KEY_DOWN);
  const int beeps = run_beeps(run);
  const auto start = std::chrono::steady_clock::now();
  run_send(run, paste);
  // Taken once kpap has been quiet for a while; the marker would be lost before.
  for (size_t seen = 0; seen != run.output.size();) {
    seen = run.output.size();
    run_pump(run, 500);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  run_key(run, KEY_F7);
  ASSERT_TRUE(run_wait_text(run, 67, 25, "COM port 2"));
  EXPECT_GE(run_beeps(run), beeps + 1);
  EXPECT_LE(run_beeps(run) - beeps, elapsed / 50 + 1) << elapsed << " ms";
}

}  // namespace
