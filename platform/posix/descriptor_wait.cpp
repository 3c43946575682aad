/*
 * Polls one descriptor until it is ready or the time is up.
 */
#include "platform/descriptor_wait.h"

#include <cerrno>
#include <poll.h>

#include "platform/platform.h"

int descriptor_wait(int fd, bool for_write, int timeout_ms) {
  // Fixed once, so that signals cannot lengthen the wait: 100 ms interrupted after 30 polls again
  // for 70.
  int64_t deadline = clock_ms() + timeout_ms;
  for (;;) {
    pollfd one{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    int64_t left = deadline - clock_ms();
    int ready = poll(&one, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}
