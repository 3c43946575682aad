// The delay that times a tone counts from when the tone began: Beep sounds
// the whole tone before it returns, and a beep must not last twice its length.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/windows/windows_io.h"

namespace {

TEST(WindowsTone, TheDelayAfterATonePassedCountsFromTheToneStart) {
  // A tone that began long ago: the delay that times it has already passed.
  tone_started(clock_ms() - 20000);
  int64_t before = clock_ms();
  delay_ms(10000);
  int64_t after_tone = clock_ms() - before;
  // Without a tone, the delay is the whole of it.
  tone_ended();
  before = clock_ms();
  delay_ms(20);
  int64_t plain = clock_ms() - before;
  EXPECT_LT(after_tone, 10000);
  EXPECT_GE(plain, 20);
}

}  // namespace
