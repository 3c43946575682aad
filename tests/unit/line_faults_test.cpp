// A pager that answers one byte late, on the virtual clock: a wait counts whole
// seconds and so lasts between N - 1 and N seconds, whatever the phase of the
// clock's second at which it starts. 8.5 s is always inside a 10-second wait,
// 10.5 s always outside; 18.5 and 20.5 s the same for the 20-second wait for a
// write's ETB.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/main_loop.h"
#include "tests/support/program_state.h"
#include "link/link.h"
#include "link/protocol.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/observe.h"
#include "tests/support/key_waits.h"
#include "tests/support/sim_peer.h"

namespace {

constexpr uint64_t SECOND_US = 1000000;
constexpr uint64_t BEEP_US = 50000;  // show_result beeps before it waits
constexpr uint64_t QUIET_US = 3200;  // a read's wait for bytes after its last bank

// The simulated pager, except that its replies to the n-th byte of one value
// go out late.
struct LatePeer : SimPeer {
  uint8_t trigger = 0;
  int occurrence = 1;
  uint64_t late_us = 0;
  int seen = 0;
  uint64_t sent_at_us = 0;  // when the program sent that byte

  void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
    size_t first = out.size();
    SimPeer::on_byte(byte, out);
    if (byte != trigger || ++seen != occurrence) return;
    sent_at_us = virt_now_us();
    for (size_t i = first; i < out.size(); ++i) out[i].delay_us += late_us;
  }
};

struct LateCase {
  const char* what;
  KeyCode key;
  uint8_t trigger;   // the byte whose reply is late
  uint64_t late_us;
  const char* message;  // "" for success
  int syns;             // SYNs the program sends
};

const LateCase late_cases[] = {
    {"SYN answered inside", KEY_F3, SYN, 8500000, "", 2},
    // The first attempt times out; the late SYN then answers the second.
    {"SYN answered outside", KEY_F3, SYN, 10500000, "", 3},
    {"first byte of bank 0 inside", KEY_F3, bank_command(BANK_READ, 0), 8500000, "", 2},
    // The program gives up on the byte and sends NAK; the late byte answers that.
    {"first byte of bank 0 outside", KEY_F3, bank_command(BANK_READ, 0), 10500000, "Error in receiving NAK!", 2},
    {"write command of bank 0 inside", KEY_F4, bank_command(BANK_WRITE, 0), 8500000, "", 4},
    {"write command of bank 0 outside", KEY_F4, bank_command(BANK_WRITE, 0), 10500000, "Time out of receiving ACK!", 2},
    {"ETB of bank 0 inside", KEY_F4, ETB, 18500000, "", 4},
    {"ETB of bank 0 outside", KEY_F4, ETB, 20500000, "Time out on receiving ACK / NAK!", 2},
};

// Where within the clock's second the late byte is sent.
const uint64_t phases_us[] = {0, 1, 250000, 500000, 999999};

class LateReplies : public ProgramTest {};

TEST_F(LateReplies, InsideOrOutsideTheTimeOutAtEveryPhase) {
  for (const LateCase& c : late_cases) {
    for (uint64_t phase : phases_us) {
      SCOPED_TRACE(testing::Message() << c.what << ", sent at " << phase << " us into a second");
      reset_program_state();
      LatePeer peer;
      sim_reset(peer.pager, true);
      std::memcpy(peer.pager.memory + 80, "PAGER USER NAME ", NAME_LENGTH);  // a read taken over shows
      peer.trigger = c.trigger;
      peer.late_us = c.late_us;
      virt_attach('1', &peer);
      serial_init(screen_link);
      virt_advance_us(7 * SECOND_US + phase);
      const uint64_t start = virt_now_us();
      const std::vector<uint8_t> before = record_bytes();

      virt_key(c.key);
      answer_key_waits();
      main_loop(screens);

      ASSERT_GE(peer.seen, 1);
      EXPECT_EQ(peer.sent_at_us % SECOND_US, phase);  // nothing before the late byte took time
      EXPECT_EQ(sent(SYN), c.syns);
      bool success = c.message[0] == '\0';
      ASSERT_EQ(key_waits.size(), success ? 1u : 2u) << message_part(key_waits[0].rows[1]);
      if (success) {
        EXPECT_EQ(virt_beeps(), 0);
        if (c.key == KEY_F3) {
          EXPECT_EQ(std::memcmp(settings.user_name, "PAGER USER NAME ", NAME_LENGTH), 0);
        } else {
          EXPECT_EQ(peer.pager.banks_stored, 7);
        }
        EXPECT_LE(key_waits[0].at_us - start, c.late_us + QUIET_US);  // the rest of the exchange takes no time
      } else {
        EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row(c.message));
        EXPECT_EQ(virt_beeps(), 1);
        EXPECT_TRUE(record_bytes() == before);
        // A time-out of N seconds gives up after more than N - 1 and at most N; a
        // late byte that answers the NAK comes when it comes.
        uint64_t gave_up = key_waits[0].at_us - BEEP_US - peer.sent_at_us;
        uint64_t limit = c.trigger == ETB ? 20 * SECOND_US : 10 * SECOND_US;
        if (std::strstr(c.message, "Time out")) {
          EXPECT_GT(gave_up, limit - SECOND_US);
          EXPECT_LE(gave_up, limit);
        } else {
          EXPECT_EQ(gave_up, c.late_us);
        }
      }
    }
  }
}

}  // namespace
