// The pager's side of the line, played by the simulated pager in this
// process on the master of the pseudo-terminal, with a timestamp on every
// byte it writes and every byte it reads.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/paced_line.h"
#include "sim/pager.h"

struct Exchange {
  // From each pager byte's write to the line until the programmer's next byte is read.
  std::vector<int64_t> turnaround_ns;
  std::vector<uint8_t> answered;  // the pager byte of each turnaround
  std::vector<uint8_t> answers;   // and the programmer's answer to it
  int from_programmer = 0;
  int to_programmer = 0;
  int64_t first_ns = 0;  // the programmer's first byte read
  int64_t last_ns = 0;   // the pager's last byte, as it was written
};

// Serves the programmer until total bytes have crossed the line, both ways
// together. With pace each byte takes its line time in each direction, as
// kpap-pager-sim --pace lets it. The bench sleeps in ppoll() until the
// programmer's next byte, so its own wake-up is part of every turnaround;
// with spin it reads the master without pause instead, exact on a quiet
// machine but in the way of the kernel's pseudo-terminal work on a busy one.
// With next_pager, each time the pager returns to operation mode another
// takes its place at once (kpap-pager-sim --next-pager --gap 0): the memory
// the first one had, an ESID of its own. False when timeout_ms passes first.
bool serve_exchange(SimPager& pager, int master, int total, bool pace, bool spin, int timeout_ms, Exchange& x,
                    bool next_pager = false);
