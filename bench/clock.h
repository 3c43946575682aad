// The bench's one clock: monotonic nanoseconds, the same in every process.
#pragma once

#include <cstdint>
#include <ctime>

inline int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
