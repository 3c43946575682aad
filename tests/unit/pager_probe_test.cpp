// The probing of an idle line through a session's port.
#include <gtest/gtest.h>

#include "operations/pager_probe.h"
#include "operations/session.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/support/fixture.h"
#include "tests/support/sim_peer.h"

namespace {

class PagerProbe : public ProgramTest {};

// A port that fails while a probe awaits its answer ends that very step,
// not the next probe's send.
TEST_F(PagerProbe, AReadErrorEndsTheStepWithTheReason) {
  SimPeer peer(true);
  add_faults(peer, "16:silent");
  virt_attach('1', &peer);
  Session session;
  session_start(session, "virtual COM1", nullptr);
  PagerPresence presence;
  OperationResult failure;
  EXPECT_EQ(operation_probe(session, presence, 0, failure), PagerPresence::Event::none);
  ASSERT_TRUE(failure.ok());
  ASSERT_TRUE(presence.awaiting_answer());

  virt_port_fault('1', true);
  operation_probe(session, presence, 100, failure);
  EXPECT_EQ(failure.code, ResultCode::serial_error);
  EXPECT_EQ(failure.reason.rfind("virtual COM1: ", 0), 0u) << failure.reason;
  session_stop(session);
}

}  // namespace
