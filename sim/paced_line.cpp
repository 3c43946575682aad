/*
 * Turns bytes read from the master into pager input and queues the replies with due times, then
 * writes them out as those times pass. A caller loops over paced_wait, paced_receive and
 * paced_send. Both directions share one monotonic clock, and the two free-time fields carry each
 * direction's occupancy from one call to the next.
 */
#include "sim/paced_line.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

int64_t line_now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int paced_receive(PacedLine& line) {
  uint8_t buffer[256];
  ssize_t n = read(line.master, buffer, sizeof buffer);
  const int64_t read_ns = line_now_ns();
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  std::vector<SimReply> replies;
  for (ssize_t i = 0; i < n; ++i) {
    int64_t arrived_ns = read_ns;
    if (line.pace) {
      // A byte starts only once the line is free. Two bytes read together at 0 on an idle line
      // arrive at 1041667 and 2083334 ns.
      arrived_ns = std::max(read_ns, line.towards_pager_free_ns) + LINE_BYTE_NS;
      line.towards_pager_free_ns = arrived_ns;
    }
    if (line.watcher != nullptr) line.watcher->received(buffer[i], read_ns, arrived_ns);
    replies.clear();
    sim_byte(line.pager, buffer[i], replies);
    for (const SimReply& r : replies) {
      // Never before an earlier reply: the pager sends one byte after another.
      int64_t due_ns = std::max(arrived_ns + static_cast<int64_t>(r.delay_us) * 1000, line.from_pager_free_ns);
      if (line.pace) due_ns += LINE_BYTE_NS;
      line.from_pager_free_ns = due_ns;
      line.replies.push_back({due_ns, r.byte});
    }
  }
  return static_cast<int>(n);
}

bool paced_send(PacedLine& line) {
  // Due times never decrease along the queue, so checking the front is enough.
  while (!line.replies.empty() && line.replies.front().due_ns <= line_now_ns()) {
    const uint8_t byte = line.replies.front().byte;
    const int64_t written_ns = line_now_ns();
    // The byte is popped only after a successful write, so a full line loses nothing.
    if (write(line.master, &byte, 1) != 1) return errno == EAGAIN || errno == EINTR;  // the rest on a later call
    if (line.watcher != nullptr) line.watcher->sent(byte, written_ns);
    line.replies.pop_front();
  }
  return true;
}

void paced_wait(const PacedLine& line, int64_t until_ns) {
  pollfd p{line.master, POLLIN, 0};
  int64_t wake_ns = until_ns;
  if (!line.replies.empty()) {
    const int64_t due_ns = line.replies.front().due_ns;
    if (due_ns <= line_now_ns())
      p.events |= POLLOUT;  // due already: wait only while the line is full
    else if (wake_ns < 0 || due_ns < wake_ns)
      wake_ns = due_ns;
  }
  timespec timeout{};
  timespec* limit = nullptr;
  if (wake_ns >= 0) {
    // Clamped because ppoll rejects a negative timeout; a moment already past becomes a poll
    // without sleep.
    const int64_t left = std::max<int64_t>(wake_ns - line_now_ns(), 0);
    timeout = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    limit = &timeout;
  }
  // A hang-up makes ppoll return at once, so without this pause a looping caller would spin.
  if (ppoll(&p, 1, limit, nullptr) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & (POLLIN | POLLOUT)))
    usleep(10000);  // nobody on the other side yet
}
