// The simulated pager on a virtual serial line: virt_attach('1', &peer).
#pragma once

#include "platform/virtual/virtual_platform.h"
#include "sim/pager.h"

struct SimPeer : VirtualPeer {
  SimPager pager;

  explicit SimPeer(bool service_mode = false) { sim_reset(pager, service_mode); }
  void on_byte(uint8_t byte, std::vector<PeerReply>& out) override;
};

// A peer with the faults of a script (see sim_add_faults); a bad script fails the test.
void add_faults(SimPeer& peer, const char* script);
