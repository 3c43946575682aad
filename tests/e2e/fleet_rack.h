// Pagers and cables of the test's own, for batches and benches: each cable a
// pseudo-terminal behind a symbolic link (the name kpap is given, as a
// by-id name), served from a thread; the test plugs any of its simulated
// pagers into any cable, unplugs it, or pulls the cable's adapter out in the
// middle of a write, and afterwards reads what every pager holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "settings/pager_settings.h"
#include "sim/pager.h"

using Bytes = std::vector<uint8_t>;

struct RackPager {
  std::string name;  // for the test's messages
  SimPager sim;
  Bytes start;  // its memory when it came
  int pull_at_banks = -1;  // its cable's adapter is pulled once it has stored this many banks
  int silent_after_reads = -1;  // it answers nothing once it has been read whole this often
  int banks_read = 0;
  int freeze_at_banks = -1;  // it stops listening once it has stored this many banks, until thawed
  bool frozen = false;
};

class Rack {
 public:
  explicit Rack(std::string dir);
  ~Rack();
  Rack(const Rack&) = delete;
  Rack& operator=(const Rack&) = delete;

  // A pager in operation mode with memory (bank 7 given the ESID) and a fault script.
  RackPager& pager(const std::string& name, uint32_t esid, const Bytes& memory, const std::string& faults = "");
  // A new cable with nothing on it; its index.
  int cable();
  const std::string& path(int cable) const;
  // Puts pager on the cable (nullptr: none), off the cable it was on.
  void plug(int cable, RackPager* pager);
  // Whether the cable's adapter was pulled (RackPager::pull_at_banks): its
  // line closed, and an empty one came at the same name.
  bool pulled(int cable) const;

  Bytes memory(const RackPager& pager);
  // What the pager holds, decoded as kpap reads it.
  PagerSettings holds(const RackPager& pager);
  bool in_service_mode(const RackPager& pager);
  int bytes_seen(const RackPager& pager);  // bytes it has heard from the programmer
  bool frozen(const RackPager& pager);
  void thaw(RackPager& pager);  // what was sent to it meanwhile reaches it now

 private:
  struct Cable;
  void serve(Cable& cable);
  bool open_line(Cable& cable);

  std::string dir_;
  std::mutex mutex_;  // every pager and what each cable has on it
  std::deque<RackPager> pagers_;
  std::vector<std::unique_ptr<Cable>> cables_;
};

// The delivered memory (the programmer's start-up settings) with capcodes A-D
// (the memory holds one frame, capcode A's, for all four).
Bytes memory_with_capcodes(const std::vector<int32_t>& capcodes);
