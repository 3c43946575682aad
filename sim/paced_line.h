// The simulated pager on the master of its pseudo-terminal: the bytes the
// programmer sends go to the pager, its replies go back in order, each when
// its time comes. Paced, every byte takes its time on a 9600 bit/s line in
// each direction, as on the real cable; unpaced, replies leave as soon as
// the pager makes them (less any delay it asks for).
#pragma once

#include <cstdint>
#include <deque>

#include "sim/pager.h"

constexpr int64_t LINE_BYTE_NS = 1041667;  // 10 bits at 9600 bit/s

// Line time of a number of bytes.
inline int64_t line_time_ns(int bytes) { return bytes * LINE_BYTE_NS; }

// Monotonic nanoseconds, the clock of every time below.
int64_t line_now_ns();

// Told of every byte that crosses the line, by a caller that logs or measures.
class LineWatcher {
 public:
  virtual ~LineWatcher() = default;
  // A byte from the programmer, read at read_ns and at the pager at
  // arrived_ns (its line time later when paced).
  virtual void received(uint8_t byte, int64_t read_ns, int64_t arrived_ns) = 0;
  // A pager byte, stamped just before its write: a caller held up around the
  // call counts against the programmer, never in its favour.
  virtual void sent(uint8_t byte, int64_t written_ns) = 0;
};

struct PacedLine {
  struct Reply {
    int64_t due_ns;
    uint8_t byte;
  };

  SimPager& pager;
  int master;  // non-blocking
  bool pace = false;
  LineWatcher* watcher = nullptr;
  int64_t towards_pager_free_ns = 0;  // when each direction of the line is next free
  int64_t from_pager_free_ns = 0;
  std::deque<Reply> replies;  // not yet written, in due order

  PacedLine(SimPager& p, int master_fd, bool paced = false) : pager(p), master(master_fd), pace(paced) {}
};

// Hands what the programmer has sent to the pager and queues its replies:
// the number of bytes read, 0 when there were none, -1 when the line failed.
int paced_receive(PacedLine& line);
// Writes the replies that are due, as far as the line takes them; false when it failed.
bool paced_send(PacedLine& line);
// Sleeps in the OS until the programmer sends, the next reply is due (and
// the line can take it), a signal comes or until_ns (-1: no limit) passes.
// A line nobody holds is waited on in short sleeps.
void paced_wait(const PacedLine& line, int64_t until_ns);
