#include "bench/pager_side.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "bench/clock.h"

namespace {

struct Outgoing {
  int64_t due_ns;
  uint8_t byte;
};

// Sleeps until the master has a byte or the time comes.
void wait_for(int master, int64_t until_ns) {
  int64_t left = until_ns - now_ns();
  if (left <= 0) return;
  timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
  pollfd p{master, POLLIN, 0};
  ppoll(&p, 1, &timeout, nullptr);
}

}  // namespace

bool serve_exchange(SimPager& pager, int master, int total, bool pace, bool spin, int timeout_ms, Exchange& x) {
  x = Exchange{};
  std::deque<Outgoing> outgoing;
  std::vector<SimReply> replies;
  int64_t rx_line_free = 0;  // when the line towards the pager is next free
  int64_t tx_line_free = 0;  // and the line from it
  int64_t replied_ns = -1;   // the last pager byte written, not yet answered
  uint8_t replied_byte = 0;
  const int64_t deadline = now_ns() + static_cast<int64_t>(timeout_ms) * 1000000;

  while (x.from_programmer + x.to_programmer < total || !outgoing.empty()) {
    // A reply held back for its line time is waited for without sleeping, to the
    // microsecond: the programmer is idle then, waiting for it.
    if (!spin && outgoing.empty()) wait_for(master, deadline);
    uint8_t buffer[64];
    ssize_t n = read(master, buffer, sizeof buffer);
    int64_t t = now_ns();
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (replied_ns >= 0) {
        x.turnaround_ns.push_back(t - replied_ns);
        x.answered.push_back(replied_byte);
        x.answers.push_back(buffer[i]);
      }
      replied_ns = -1;
      if (x.from_programmer++ == 0) x.first_ns = t;
      int64_t arrived = t;
      if (pace) {
        arrived = std::max(t, rx_line_free) + LINE_BYTE_NS;
        rx_line_free = arrived;
      }
      replies.clear();
      sim_byte(pager, buffer[i], replies);
      for (const SimReply& r : replies) {
        int64_t due = arrived + static_cast<int64_t>(r.delay_us) * 1000;
        if (pace) {
          due = std::max(due, tx_line_free) + LINE_BYTE_NS;
          tx_line_free = due;
        }
        outgoing.push_back({due, r.byte});
      }
    }
    while (!outgoing.empty() && outgoing.front().due_ns <= now_ns()) {
      uint8_t byte = outgoing.front().byte;
      // Stamped before the write: a bench held up around the call then counts
      // against the programmer, never in its favour.
      int64_t written = now_ns();
      if (write(master, &byte, 1) != 1) {
        if (errno != EAGAIN && errno != EINTR) return false;
        break;
      }
      replied_ns = x.last_ns = written;
      replied_byte = byte;
      ++x.to_programmer;
      outgoing.pop_front();
    }
    if (now_ns() > deadline) return false;
  }
  return true;
}
