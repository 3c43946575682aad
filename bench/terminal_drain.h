// Reads a program's terminal on a thread of its own while the main thread
// spins on the serial line, so that drawing never delays a timestamp there.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct OutputChunk {
  int64_t at_ns;  // when it was read
  std::string bytes;
};

struct TerminalDrain {
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::vector<OutputChunk> chunks;
};

void drain_start(TerminalDrain& drain, int master);
// Stops the thread; what it read, in order.
std::vector<OutputChunk> drain_stop(TerminalDrain& drain);
