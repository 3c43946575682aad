// A line that carries a byte the pager did not send: wherever it arrives in
// a transfer that otherwise ends well, the transfer fails, and a write is
// never taken as verified.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/main_loop.h"
#include "link/link.h"
#include "link/protocol.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/key_waits.h"
#include "tests/support/observe.h"
#include "tests/support/program_state.h"
#include "tests/support/sim_peer.h"

namespace {

class DoubledLine : public ProgramTest {};

const char* const NOISE = "the line carried bytes the pager did not send: a doubled or noisy line";

// The simulated pager, whose reply to the n-th of one byte comes twice, the
// copy extra_us behind it.
struct EchoingPeer : SimPeer {
  EchoingPeer() : SimPeer(true) {}
  uint8_t trigger = 0;
  int occurrence = 0;
  uint64_t extra_us = 0;
  int seen = 0;
  void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
    SimPeer::on_byte(byte, out);
    if (byte == trigger && ++seen == occurrence && !out.empty()) out.push_back({out.back().byte, extra_us});
  }
};

struct DoubledCase {
  const char* where;
  KeyCode key;
  uint8_t trigger;
  int occurrence;
  uint64_t extra_us;
  const char* message;
  const char* reason;  // row 19
};

TEST_F(DoubledLine, AByteThePagerDidNotSendFailsTheTransferWhereverItComes) {
  const char* unverified = "banks 0-6 written, not verified: write again";
  const DoubledCase cases[] = {
      // The third ACK's answer, data byte 3 of bank 0, comes twice.
      {"inside a bank", KEY_F3, ACK, 3, 0, "Error in reading options!", NOISE},
      {"after its ETB", KEY_F3, ACK, 16, 0, "Error in reading options!", NOISE},
      {"after the last bank of a read", KEY_F3, ACK, 128, 3000, "Error in reading options!", NOISE},
      {"after a write's final answer", KEY_F4, ETB, 7, 0, "Error in receiving SYN word!", unverified},
      {"after the last bank of a read-back", KEY_F4, ACK, 128, 1000, "Error in reading options!", unverified},
  };
  for (const DoubledCase& c : cases) {
    SCOPED_TRACE(c.where);
    reset_program_state();
    EchoingPeer peer;
    std::memcpy(peer.pager.memory + 80, "PAGER USER NAME ", NAME_LENGTH);  // a read taken over shows
    peer.trigger = c.trigger;
    peer.occurrence = c.occurrence;
    peer.extra_us = c.extra_us;
    virt_attach('1', &peer);
    serial_init(screen_link);
    const std::vector<uint8_t> before = record_bytes();

    virt_key(c.key);
    answer_key_waits();
    main_loop(screens);

    ASSERT_EQ(peer.seen, c.occurrence);
    ASSERT_EQ(key_waits.size(), 2u);
    EXPECT_EQ(message_part(key_waits[0].rows[0]), message_row(c.reason));
    EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row(c.message));
    EXPECT_TRUE(record_bytes() == before);
  }
}

// Copies that come later than three character times after the last bank
// belong to no transfer: the read stands, and the next operation drops them.
TEST_F(DoubledLine, BytesLongAfterTheLastBankAreDroppedByTheNextOperation) {
  reset_program_state();
  EchoingPeer peer;
  peer.trigger = ACK;
  peer.occurrence = 128;
  peer.extra_us = 5000;
  virt_attach('1', &peer);
  serial_init(screen_link);
  for (int read = 0; read < 2; ++read) {
    virt_key(KEY_F3);
    answer_key_waits();
    main_loop(screens);
    ASSERT_EQ(key_waits.size(), 1u) << message_part(key_waits[0].rows[1]);  // no message: the read was good
  }
  EXPECT_EQ(peer.pager.seen[SYN], 4);
}

}  // namespace
