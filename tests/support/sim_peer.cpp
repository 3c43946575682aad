/*
 * Joins the simulated pager to the virtual line, passing on its replies with their delays.
 */
#include "tests/support/sim_peer.h"

#include <gtest/gtest.h>

void SimPeer::on_byte(uint8_t byte, std::vector<PeerReply>& out) {
  std::vector<SimReply> replies;
  sim_byte(pager, byte, replies);
  for (const SimReply& r : replies) out.push_back({r.byte, r.delay_us});
}

void add_faults(SimPeer& peer, const char* script) {
  std::string error;
  // A failed EXPECT lets the test run on.
  EXPECT_TRUE(sim_add_faults(peer.pager, script, error)) << error;
}
