// The periodic tick on its own thread: about 18.2 calls a second, and a stop
// that does not wait out a period.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform.h"

namespace {

std::atomic<int> ticks{0};
void count_tick() { ++ticks; }

TEST(TickThread, RunsAtEighteenPointTwoHertzAndStopsAtOnce) {
  ticks = 0;
  TickHandler previous = tick_install(count_tick);
  ASSERT_NE(previous, nullptr);
  previous();  // the handler it replaced can be called: it does nothing
  int64_t start = clock_ms();
  delay_ms(1100);
  int counted = ticks;
  int64_t stop_start = clock_ms();
  tick_restore(previous);
  int64_t stop_took = clock_ms() - stop_start;
  int after_stop = ticks;
  delay_ms(120);

  double expected = (stop_start - start) / 1000.0 * 18.2065;
  EXPECT_GE(counted, expected * 0.6) << "over " << stop_start - start << " ms";  // a loaded machine may lose a few
  EXPECT_LE(counted, expected + 2) << "over " << stop_start - start << " ms";
  EXPECT_LT(stop_took, 30);
  EXPECT_EQ(ticks, after_stop);
}

}  // namespace
