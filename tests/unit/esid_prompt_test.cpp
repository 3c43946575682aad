// The ESID row's prompt, through the key loop, against the simulated pager.
#include <gtest/gtest.h>

#include <string>

#include "app/main_loop.h"
#include "tests/support/program_state.h"
#include "link/link.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/observe.h"
#include "tests/support/key_waits.h"
#include "tests/support/sim_peer.h"

namespace {

// Notes, for each byte the program sends, whether it had claimed the line.
struct BusyPeer : SimPeer {
  using SimPeer::SimPeer;
  std::vector<int> busy;
  void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
    busy.push_back(link_busy);
    SimPeer::on_byte(byte, out);
  }
};

// The seven BCD digits at the start of a bank 7.
long bcd_esid(const uint8_t* e) {
  return (e[0] & 15) + 10 * (e[0] >> 4) + 100 * (e[1] & 15) + 1000 * (e[1] >> 4) + 10000 * (e[2] & 15) +
         100000 * (e[2] >> 4) + 1000000L * (e[3] & 15);
}

class EsidPrompt : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    virt_attach('1', &peer);
    serial_init(screen_link);
  }

  // Up twice from capcode A: the ESID row, then the keys.
  void run(std::initializer_list<KeyCode> keys) {
    virt_keys({KEY_UP, KEY_UP});
    virt_keys(keys);
    main_loop(screens);
  }

  std::string esid_shown() { return virt_text_at(55, 13, 7); }

  BusyPeer peer{true};
};

TEST_F(EsidPrompt, RefusedKeys) {
  struct Case {
    const char* what;
    std::initializer_list<KeyCode> keys;
    int beeps;
  } cases[] = {
      {"Space, Esc", {KEY_SPACE, KEY_ESC}, 1},
      {"Space, a letter, Esc", {KEY_SPACE, 0x1E61, KEY_ESC}, 3},
      {"Space, Enter, F2, Esc", {KEY_SPACE, KEY_ENTER, KEY_F2, KEY_ESC}, 5},
      {"a letter without Space", {0x1E61}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    SetUp();
    answer_key_waits();
    run(c.keys);
    EXPECT_EQ(virt_beeps(), c.beeps);
    EXPECT_TRUE(virt_line('1').empty());
    ASSERT_EQ(key_waits.size(), 1u);  // only the key loop waited, on the redrawn page
    EXPECT_EQ(key_waits[0].cursor_shape, 1);
    EXPECT_EQ(virt_text_at(1, 22, 14), "F1-Load Config");  // the page redrawn with its own help bar
    EXPECT_EQ(virt_cursor_row(), 13);
    EXPECT_EQ(virt_cursor_column(), 54);
  }
}

TEST_F(EsidPrompt, F1GeneratesAndShowsANewEsid) {
  answer_key_waits();
  run({KEY_SPACE, KEY_F1});
  ASSERT_EQ(key_waits.size(), 2u);
  EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("The pager replies 'OK'. No error found."));
  EXPECT_EQ(key_waits[0].cursor_shape, 2);  // underline while the pager works
  EXPECT_EQ(key_waits[1].cursor_shape, 1);
  EXPECT_EQ(virt_beeps(), 1);
  EXPECT_EQ(peer.pager.esids_generated, 1);

  const uint8_t* bank7 = peer.pager.memory + 112;
  EXPECT_NE(bcd_esid(bank7), 7654321);
  EXPECT_EQ(settings.esid, bcd_esid(bank7));
  char shown[8];
  std::snprintf(shown, sizeof shown, "%07ld", bcd_esid(bank7));
  EXPECT_EQ(esid_shown(), shown);
  EXPECT_NE(shown[0], '0');  // seven digits

  // The read of bank 7: its command, 16 bytes with their ACKs and ETB, all with the line claimed.
  EXPECT_EQ(sent(bank_command(BANK_READ, 7)), 1);
  EXPECT_EQ(sent(ACK), 16);
  for (int busy : peer.busy) EXPECT_EQ(busy, 1);
  EXPECT_EQ(link_busy, 0);
}

TEST_F(EsidPrompt, F1ToAPagerInOperationMode) {
  sim_reset(peer.pager, false);
  answer_key_waits();
  run({KEY_SPACE, KEY_F1});
  ASSERT_EQ(key_waits.size(), 2u);
  EXPECT_EQ(message_part(key_waits[0].rows[1]),
            message_row("The pager is not in service mode. Please put it into service mode and retry!"));
  EXPECT_EQ(key_waits[1].cursor_shape, 1);
  EXPECT_EQ(sent(GENERATE_ESID), 0);
  EXPECT_EQ(sent(bank_command(BANK_READ, 7)), 0);
  EXPECT_EQ(settings.esid, 0);
  EXPECT_EQ(esid_shown(), "0000000");
}

TEST_F(EsidPrompt, BankSevenIsReadAfterARefusal) {
  add_faults(peer, "99:nak");
  answer_key_waits();
  run({KEY_SPACE, KEY_F1});
  ASSERT_EQ(key_waits.size(), 2u);
  EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("Function test failed!"));
  EXPECT_EQ(sent(bank_command(BANK_READ, 7)), 1);
  EXPECT_EQ(settings.esid, 7654321);  // what the pager's bank 7 held
  EXPECT_EQ(esid_shown(), "7654321");
}

TEST_F(EsidPrompt, AContactFailureReadsNothing) {
  add_faults(peer, "16:nak");
  answer_key_waits();
  run({KEY_SPACE, KEY_F1});
  ASSERT_EQ(key_waits.size(), 2u);
  EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("Error in serial communication!"));
  EXPECT_EQ(sent(bank_command(BANK_READ, 7)), 0);
  EXPECT_EQ(link_busy, 0);
}

// A bank-7 read that breaks off shows its failure and waits for a key, as
// every failure does; the ESID keeps its value.
TEST_F(EsidPrompt, AnIncompleteBankIsNotUsed) {
  struct Case {
    const char* faults;
    bool ctrl_b;
    const char* message;
  } cases[] = {
      {"silent-bank=7.3", true, "Ctrl-B pressed, function terminated !"},  // Ctrl-B during the read
      {"silent-bank=7.3,15:silent", false, "Time out on receiving NAK, lost communication from device!"},
      {"06:nak:16", false, "Error in reading options!"},  // NAK instead of ETB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    reset_program_state();
    sim_reset(peer.pager, true);
    SetUp();
    add_faults(peer, c.faults);
    answer_key_waits();
    if (c.ctrl_b) {
      // After the verdict is acknowledged, Ctrl-B 2 s into the read.
      auto answer = virt_idle_hook;
      virt_idle_hook = [answer, first = true]() mutable {
        if (first) virt_key_at(KEY_CTRL_B, virt_now_us() + 2000000);
        first = false;
        answer();
      };
    }
    run({KEY_SPACE, KEY_F1});
    ASSERT_EQ(key_waits.size(), 3u);  // the verdict, the read's failure, then the key loop
    EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("The pager replies 'OK'. No error found."));
    EXPECT_EQ(message_part(key_waits[1].rows[1]), message_row(c.message));
    EXPECT_EQ(message_part(key_waits[1].rows[2]), message_row("Press any key to continue..."));
    EXPECT_EQ(virt_beeps(), 2);
    EXPECT_EQ(peer.pager.esids_generated, 1);
    EXPECT_EQ(settings.esid, 0);
    EXPECT_EQ(esid_shown(), "0000000");
    EXPECT_EQ(link_busy, 0);
    EXPECT_EQ(virt_keys_waiting(), 0u);
    if (c.ctrl_b) {
      EXPECT_EQ(sent(NAK), 0);  // ended by the key, not by the time-out
    }
  }
}

}  // namespace
