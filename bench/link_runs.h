// Running F3 and F4 on a line played by the simulated pager: kpap driven
// by keys on its terminal, the minimal C client as the yardstick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/pager_side.h"

constexpr int F3_BYTES = 276;  // the two-exchange handshake and eight banks of 34
constexpr int F4_BYTES = 532;  // handshake, seven banks of 36, and the read-back
// A batch's row: F5 ('G' to both SYNs, ENQ and ACK, then the read), F4, and
// F6 (the handshake, EOT and its ACK); F5 pauses a second after ENQ's ACK.
constexpr int F5_BYTES = 282;
constexpr int F6_BYTES = 6;
constexpr int ROW_BYTES = F5_BYTES + F4_BYTES + F6_BYTES;
constexpr int64_t SERVICE_MODE_PAUSE_NS = 1000000000;

struct Operation {
  Exchange x;
  int64_t page_ns = -1;  // kpap: from the key to its page redrawn
  std::string error;
};

// The same operation run again and again; the first failure ends the series.
struct Series {
  std::vector<Operation> runs;
  std::string error;
};

// Each operation of one programmer, unpaced and paced.
struct Side {
  Series f3, f4, f3_paced, f4_paced;
};

// kpap through F5 (to service mode), then the unpaced and the paced runs.
void run_kpap(const BenchOptions& o, Side& s);
// The minimal client through the same runs, on a pager already in service mode.
void run_client(const BenchOptions& o, Side& s);
