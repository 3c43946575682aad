#include <gtest/gtest.h>

#include "tests/support/program_state.h"
#include "link/link.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "operations/operations.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/observe.h"
#include "tests/support/key_waits.h"
#include "tests/support/sim_peer.h"

namespace {

// Notes link_busy as each byte reaches the pager.
struct BusyPeer : SimPeer {
  std::vector<int> busy;
  using SimPeer::SimPeer;
  void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
    // The flag is recorded before the base class handles the byte, so each entry tells how the
    // line stood on arrival.
    busy.push_back(link_busy);
    SimPeer::on_byte(byte, out);
  }
};

class Contact : public ProgramTest {
 protected:
  // Tests call this again for each case, and the faults of one call must not reach the next:
  // "16:nak:2" follows "16:nak" in a table and counts on its first SYN being answered. An empty
  // string means a pager without faults.
  void prepare(bool pager_service_mode, const char* faults) {
    reset_program_state();
    sim_reset(peer.pager, pager_service_mode);
    if (faults[0] != '\0') add_faults(peer, faults);
    virt_attach('1', &peer);
    serial_init(screen_link);
    answer_key_waits();
  }
  void SetUp() override { prepare(true, ""); }

  BusyPeer peer;
};

TEST_F(Contact, HandshakeOutcomes) {
  // A fault string names a received byte in hex, the reply to it and, optionally, which
  // occurrences are hit: "16:33:2" answers the second SYN with 0x33, "16:silent:1x29" leaves the
  // first 29 unanswered, and no number means every one. An attempt is up to two SYN exchanges,
  // with at most 30 attempts. Silence on the first SYN ends the attempt, so constant silence costs
  // 30 SYNs, while wrong bytes use up both exchanges and cost 60. After 29 silent attempts the
  // 30th needs two SYNs, which makes 31.
  struct Case {
    const char* faults;
    bool pager_service_mode;
    ResultCode result;
    int syns;
  } cases[] = {
      {"", true, ResultCode::ok, 2},
      {"", false, ResultCode::not_in_service, 2},
      {"16:47:1", true, ResultCode::ok, 2},              // G then SYN
      {"16:47:2", true, ResultCode::not_in_service, 2},  // SYN then G
      {"16:nak", true, ResultCode::serial_error, 1},     // no second exchange, no new attempt
      {"16:nak:2", true, ResultCode::serial_error, 2},
      {"16:silent", true, ResultCode::syn_timeout, 30},
      {"16:33", true, ResultCode::syn_error, 60},
      {"16:33:1", true, ResultCode::ok, 2},              // the last exchange counts
      {"16:33:2", true, ResultCode::ok, 4},              // SYN then a wrong byte: a new attempt
      {"16:silent:2", true, ResultCode::ok, 4},          // SYN then silence: the first SYN counts for nothing
      {"16:silent:1x29", true, ResultCode::ok, 31},      // the 30th attempt is the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    prepare(c.pager_service_mode, c.faults);
    EXPECT_EQ(contact_pager(screen_link), c.result);
    EXPECT_EQ(sent(SYN), c.syns);
    EXPECT_EQ(virt_row(20), std::string(80, ' '));  // contact_pager shows nothing
    EXPECT_EQ(virt_beeps(), 0);
  }
}

TEST_F(Contact, CtrlBEndsTheHandshake) {
  prepare(true, "16:silent");
  // The key arrives while the tenth attempt waits for its answer, so ten SYNs have gone out and
  // the remaining attempts are dropped.
  virt_key_at(KEY_CTRL_B, 95000000);
  EXPECT_EQ(contact_pager(screen_link), ResultCode::ctrl_b);
  EXPECT_EQ(sent(SYN), 10);
}

// The link shows nothing itself: the code it returns is what the operation reports.
TEST_F(Contact, EnterServiceModeTriesENQThreeTimes) {
  struct Case {
    const char* faults;
    int enqs;
    const char* message;
  } cases[] = {
      {"05:nak", 3, "The pager failed to enter test mode!"},
      {"05:nak:1,05:silent:2,05:33:3", 3, "Error in receiving ACK/NAK!"},
      {"05:33:1,05:nak:2,05:silent:3", 3, "Time out on receiving ACK / NAK!"},
      {"05:nak:1x2", 3, nullptr},  // the third try is accepted
      {"16:silent", 0, "Time out on receiving SYN word!"},
      {"16:nak", 0, "Error in serial communication!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    prepare(false, c.faults);
    ResultCode result = enter_service_mode(screen_link);
    EXPECT_EQ(sent(ENQ), c.enqs);
    EXPECT_TRUE(key_waits.empty());
    EXPECT_EQ(virt_beeps(), 0);
    if (c.message == nullptr) {
      EXPECT_EQ(result, ResultCode::ok);
      EXPECT_EQ(message_part(virt_row(20)), message_row("Putting pager into service mode..."));
      continue;
    }
    EXPECT_STREQ(result_text(result), c.message);

    // F5 shows that message.
    prepare(false, c.faults);
    OptionImage image;
    operation_service_on(session, settings, image);
    screens.messages.show_told(session);  // the message comes once the operation has returned
    ASSERT_EQ(key_waits.size(), 1u);
    EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row(c.message));
  }
}

TEST_F(Contact, CtrlBDuringTheSecondENQWait) {
  prepare(false, "05:nak:1,05:silent:2");
  virt_key_at(KEY_CTRL_B, 4000000);
  EXPECT_EQ(enter_service_mode(screen_link), ResultCode::ctrl_b);
  EXPECT_EQ(sent(ENQ), 2);

  // F5 shows it, with the line still claimed.
  prepare(false, "05:nak:1,05:silent:2");
  virt_key_at(KEY_CTRL_B, 4000000);
  OptionImage image;
  EXPECT_EQ(operation_service_on(session, settings, image).code, ResultCode::ctrl_b);
  screens.messages.show_told(session);  // the message comes once the operation has returned
  EXPECT_EQ(sent(ENQ), 2);
  ASSERT_EQ(key_waits.size(), 1u);
  EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("Ctrl-B pressed, function terminated !"));
  EXPECT_EQ(link_busy, 1);
}

TEST_F(Contact, ModeCommandVerdicts) {
  struct Case {
    const char* faults;
    ResultCode verdict;
    bool answered;
    const char* message;
  } cases[] = {
      {"", ResultCode::ok, true, "The pager replies 'OK'. No error found."},
      {"04:nak", ResultCode::function_failed, true, "Function test failed!"},
      {"04:33", ResultCode::ack_error, true, "Error in receiving ACK/NAK!"},
      {"04:silent", ResultCode::data_timeout, false, "Time out on receiving data!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    prepare(true, c.faults);
    bool answered = !c.answered;
    EXPECT_EQ(send_mode_command(screen_link, EOT, &answered), c.verdict);
    EXPECT_EQ(answered, c.answered);
    EXPECT_TRUE(key_waits.empty());
    EXPECT_EQ(sent(EOT), 1);

    // F6 shows the verdict, with every byte of the exchange sent with the line claimed.
    prepare(true, c.faults);
    link_busy = 0;
    service_mode = 1;
    EXPECT_EQ(operation_service_off(session).code, c.verdict);
    screens.messages.show_told(session);  // the message comes once the operation has returned
    ASSERT_EQ(key_waits.size(), 1u);
    EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row(c.message));
    EXPECT_EQ(key_waits[0].beeps, 1);
    EXPECT_EQ(link_busy, 1);
    EXPECT_EQ(service_mode, 0);
    EXPECT_EQ(sent(EOT), 1);
    for (int busy : peer.busy) EXPECT_EQ(busy, 1);
  }
}

TEST_F(Contact, ModeCommandIsNotSentWithoutContact) {
  prepare(false, "");
  bool answered = true;
  EXPECT_EQ(send_mode_command(screen_link, GENERATE_ESID, &answered), ResultCode::not_in_service);
  EXPECT_FALSE(answered);
  EXPECT_EQ(sent(GENERATE_ESID), 0);

  prepare(false, "");
  EXPECT_EQ(operation_generate_esid(session, settings).code, ResultCode::not_in_service);
  screens.messages.show_told(session);  // the message comes once the operation has returned
  EXPECT_EQ(sent(GENERATE_ESID), 0);
  ASSERT_EQ(key_waits.size(), 1u);
  EXPECT_EQ(message_part(key_waits[0].rows[1]),
            message_row("The pager is not in service mode. Please put it into service mode and retry!"));
  EXPECT_EQ(link_busy, 0);
}

TEST_F(Contact, ModeCommandShowsItsProgress) {
  // Looks at the screen as the command reaches the pager.
  struct Watch : SimPeer {
    std::string seen;
    void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
      // The row is copied when the command byte arrives, because a look at the screen after the
      // call could not tell whether the message was up before the pager got its command.
      if (byte == GENERATE_ESID) seen = virt_row(20);
      SimPeer::on_byte(byte, out);
    }
  } watch;
  sim_reset(watch.pager, true);
  virt_attach('1', &watch);
  EXPECT_EQ(send_mode_command(screen_link, GENERATE_ESID), ResultCode::ok);
  EXPECT_EQ(message_part(watch.seen), message_row("Generating ESID. Please wait."));
}

}  // namespace
