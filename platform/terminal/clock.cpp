// Monotonic time and the delay, which sleeps in poll() so that a resize or a
// termination signal is still handled while it runs.
#include <ctime>

#include "platform/platform.h"
#include "platform/terminal/terminal_io.h"

int64_t clock_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t clock_us() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long clock_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec);
}

void delay_ms(int milliseconds) {
  prepare_wait();
  int64_t until = clock_ms() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = until - clock_ms()) wait_once(false, nullptr, 0, static_cast<int>(left));
}
