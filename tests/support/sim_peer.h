// The simulated pager on a virtual serial line: virt_attach('1', &peer).
#pragma once

#include <csignal>

#include "platform/virtual/virtual_platform.h"
#include "sim/pager.h"

struct SimPeer : VirtualPeer {
  SimPager pager;

  explicit SimPeer(bool service_mode = false) { sim_reset(pager, service_mode); }
  void on_byte(uint8_t byte, std::vector<PeerReply>& out) override;
};

// The pager, which can also send the program a signal when it receives a byte.
struct SignallingPeer : SimPeer {
  explicit SignallingPeer(bool service_mode = false) : SimPeer(service_mode) {}
  int signal_on_byte = -1;  // the byte that brings the signal
  void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
    SimPeer::on_byte(byte, out);
    if (byte == signal_on_byte) virt_interrupt(SIGINT);
  }
};

// A peer with the faults of a script (see sim_add_faults); a bad script fails the test.
void add_faults(SimPeer& peer, const char* script);
