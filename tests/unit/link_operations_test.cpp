// F3, F4, F5 and F6 through the key loop against the simulated pager.
#include <gtest/gtest.h>

#include <cstring>

#include "app/main_loop.h"
#include "tests/support/program_state.h"
#include "link/link.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "settings/option_codec.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/observe.h"
#include "tests/support/key_waits.h"
#include "tests/support/sim_peer.h"

namespace {

const char* const press_a_key = "Press any key to continue...";
constexpr uint64_t beep_us = 50000;  // show_result beeps before it waits

// A command byte is the base plus twice the bank number, with the lowest bit set where needed to
// keep the number of 1 bits even. Reading bank 3 gives 0xC0 + 6 = 0xC6, which has four 1 bits
// already; bank 1 gives 0xC0 + 2 and needs the extra bit, so 0xC3. The write table ends at bank 6
// because F4 does not write bank 7.
TEST(BankCommands, ByteOfEachBank) {
  const uint8_t read[8] = {0xC0, 0xC3, 0xC5, 0xC6, 0xC9, 0xCA, 0xCC, 0xCF};
  const uint8_t write[7] = {0xA0, 0xA3, 0xA5, 0xA6, 0xA9, 0xAA, 0xAC};
  for (int bank = 0; bank < 8; ++bank) EXPECT_EQ(bank_command(BANK_READ, bank), read[bank]) << bank;
  for (int bank = 0; bank < 7; ++bank) EXPECT_EQ(bank_command(BANK_WRITE, bank), write[bank]) << bank;
}

// SetUp leaves a pager in service mode without faults; a test that needs another mode calls
// prepare again. run types one key and collects the waits for a key in key_waits: for F3, F4 and
// F5 a single wait means silent success, while two mean that a message had to be dismissed first.
class LinkOperations : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    prepare(true, "");
  }

  // Start-up state with COM1 on a pager in the given mode, with the faults of
  // the script. The pager holds another user name than the start-up record,
  // so a read that is taken over shows.
  void prepare(bool pager_service_mode, const char* faults) {
    // Each call starts from scratch, so a loop over cases can count beeps and time from zero: "one
    // beep" holds for the last case as it does for the first.
    reset_program_state();
    sim_reset(peer.pager, pager_service_mode);
    if (faults[0] != '\0') add_faults(peer, faults);
    // Offset 80 is 5 * 16, so the name fills bank 5 and shows only after a read has got that far.
    std::memcpy(peer.pager.memory + 80, "PAGER USER NAME ", NAME_LENGTH);
    virt_attach('1', &peer);
    serial_init(screen_link);
  }

  // Runs the key loop with key typed, every wait for a key answered with Esc.
  void run(KeyCode key) {
    virt_key(key);
    answer_key_waits();
    // Esc also makes main_loop return: after a message the first Esc dismisses it and the second,
    // at the loop's own wait, ends the loop.
    main_loop(screens);
  }

  SimPeer peer;
};

// A fault names the byte received in hex, the answer to give and, optionally, the one occurrence
// it applies to: "16:47:2" answers the second SYN with 'G', "16:silent" answers none of them.
// "silent-bank=2.5" falls silent in bank 2 after five data bytes.
struct ResultCase {
  const char* what;
  KeyCode key;
  bool service_mode;  // the pager's mode at the start
  const char* faults;
  const char* message;
  const char* reason = "";  // row 19: what a write broken off left in the pager
};

TEST_F(LinkOperations, EveryFailureShowsItsMessageAndChangesNothing) {
  const ResultCase cases[] = {
      {"F3 in operation mode", KEY_F3, false, "", "The pager is not in service mode. Please put it into service mode and retry!"},
      {"F4 in operation mode", KEY_F4, false, "", "The pager is not in service mode. Please put it into service mode and retry!"},
      {"F6 in operation mode", KEY_F6, false, "", "The pager is not in service mode. Please put it into service mode and retry!"},
      {"SYN then G", KEY_F3, true, "16:47:2", "The pager is not in service mode. Please put it into service mode and retry!"},
      {"NAK to SYN", KEY_F3, true, "16:nak", "Error in serial communication!"},
      {"silent pager", KEY_F3, true, "16:silent", "Time out on receiving SYN word!"},
      {"wrong answer to SYN", KEY_F3, true, "16:33", "Error in receiving SYN word!"},
      {"ENQ refused three times", KEY_F5, false, "05:nak", "The pager failed to enter test mode!"},
      {"ENQ NAK, silence, wrong byte", KEY_F5, false, "05:nak:1,05:silent:2,05:33:3", "Error in receiving ACK/NAK!"},
      {"ENQ unanswered", KEY_F5, false, "05:silent", "Time out on receiving ACK / NAK!"},
      {"no answer to a write command", KEY_F4, true, "a0:silent", "Time out of receiving ACK!", "no bank written, 0-6 as before: write again"},
      {"wrong answer to a write command", KEY_F4, true, "a0:33", "Error in receiving ACK/NAK!", "no bank written, 0-6 as before: write again"},
      {"NAK on the write command of bank 3", KEY_F4, true, "a6:nak", "8031 cannot receive data from PC!",
       "banks 0-2 written, 3-6 as before: write again"},
      {"NAK on a data byte", KEY_F4, true, "07:nak:1", "8031 cannot receive data from PC!",
       "bank 0 may be half written, 1-6 as before: write again"},
      {"no answer to a data byte", KEY_F4, true, "07:silent:1", "Time out on receiving ACK / NAK!",
       "bank 0 may be half written, 1-6 as before: write again"},
      {"no answer to ETB", KEY_F4, true, "17:silent:1", "Time out on receiving ACK / NAK!",
       "bank 0 may be half written, 1-6 as before: write again"},
      {"NAK on ETB", KEY_F4, true, "17:nak:1", "Error in writing options!",
       "bank 0 may be half written, 1-6 as before: write again"},
      {"wrong answer to ETB", KEY_F4, true, "17:33:1", "Error in receiving ACK/NAK!",
       "bank 0 may be half written, 1-6 as before: write again"},
      {"read-back differs", KEY_F4, true, "corrupt=40", "Data verification error!", "banks 0-6 written, not verified: write again"},
      {"NAK instead of ETB", KEY_F3, true, "06:nak:16", "Error in reading options!"},
      {"wrong byte instead of ETB", KEY_F3, true, "06:33:16", "Error in receiving ETB!"},
      {"nothing after the 16th byte", KEY_F3, true, "silent-bank=0.16", "Time out on receiving ETB!"},
      {"silence in a bank, NAK answered", KEY_F3, true, "silent-bank=2.5", "Error in reading options!"},
      {"silence in a bank, then silence", KEY_F3, true, "silent-bank=2.5,15:silent",
       "Time out on receiving NAK, lost communication from device!"},
      {"silence in a bank, then a wrong byte", KEY_F3, true, "silent-bank=2.5,15:33", "Error in receiving NAK!"},
      {"F5 read fails after service mode", KEY_F5, false, "silent-bank=6.0,15:silent",
       "Time out on receiving NAK, lost communication from device!"},
      {"mode command refused", KEY_F6, true, "04:nak", "Function test failed!"},
      {"mode command unanswered", KEY_F6, true, "04:silent", "Time out on receiving data!"},
      {"wrong answer to a mode command", KEY_F6, true, "04:33", "Error in receiving ACK/NAK!"},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(c.service_mode, c.faults);
    // Taken after prepare, so the comparison at the end covers just what the operation did. With
    // "silent-bank=6.0" six whole banks have arrived by then, and still none of them may reach the
    // record.
    std::vector<uint8_t> before = record_bytes();

    run(c.key);

    ASSERT_EQ(key_waits.size(), 2u);  // the message, then the key loop after the redraw
    // The rows kept for a wait are screen rows 19 to 21: reason, message and prompt. A case
    // without a reason requires row 19 to be blank.
    const KeyWait& w = key_waits[0];
    EXPECT_EQ(message_part(w.rows[0]), message_row(c.reason));
    EXPECT_EQ(message_part(w.rows[1]), message_row(c.message));
    EXPECT_EQ(message_part(w.rows[2]), message_row(press_a_key));
    EXPECT_EQ(w.beeps, 1);
    EXPECT_EQ(virt_beeps(), 1);
    EXPECT_TRUE(record_bytes() == before);
  }
}

TEST_F(LinkOperations, AMissingDeviceNamesItselfAboveTheMessage) {
  virt_attach('1', nullptr);
  // With the port closed, F3 has to open the device again, and that is the step that fails.
  serial_close(screen_link);
  run(KEY_F3);
  ASSERT_EQ(key_waits.size(), 2u);
  EXPECT_EQ(message_part(key_waits[0].rows[0]), message_row("virtual COM1: No such file or directory"));
  EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("Error in serial communication!"));
  EXPECT_EQ(key_waits[0].at_us, beep_us);  // at once, not after 30 time-outs
}

TEST_F(LinkOperations, ADeviceFailingInATransferEndsIt) {
  // A peer whose device fails (like EIO) after the 40th byte it receives.
  struct FailingPeer : SimPeer {
    // F3 sends 2 bytes for the handshake and 17 for a bank, the command and 16 ACKs. Banks 0 and 1
    // bring that to 36, so the 40th byte is the third ACK of bank 2, in the middle of a transfer.
    // The count then runs on below zero, so the fault is raised once and the second run can
    // succeed.
    int left = 40;
    void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
      SimPeer::on_byte(byte, out);
      if (--left == 0) virt_port_fault('1', true);
    }
  } failing;
  sim_reset(failing.pager, true);
  virt_attach('1', &failing);
  std::vector<uint8_t> before = record_bytes();
  run(KEY_F3);
  ASSERT_EQ(key_waits.size(), 2u);
  EXPECT_NE(message_part(key_waits[0].rows[0]), message_row(""));  // the device and the reason
  EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("Error in serial communication!"));
  // The failure ends the operation within a second; it does not sit out the 10-second wait for a
  // byte.
  EXPECT_LT(key_waits[0].at_us, 1000000u);
  EXPECT_TRUE(record_bytes() == before);

  // Once the device is back, the next operation reopens it and goes through.
  virt_port_fault('1', false);
  run(KEY_F3);
  EXPECT_EQ(key_waits.size(), 1u);
  EXPECT_EQ(virt_port_opens('1'), 2);
}

TEST_F(LinkOperations, CtrlBDuringAWaitEndsTheOperation) {
  add_faults(peer, "silent-bank=3.2");
  std::vector<uint8_t> before = record_bytes();
  // Bank 3 stops after two bytes and the wait for the third lasts up to 10 s, so a key at 4.5 s
  // falls inside it. The message must come at that moment, and without the NAK that a time-out
  // would send.
  virt_key_at(KEY_CTRL_B, 4500000);
  run(KEY_F3);
  ASSERT_EQ(key_waits.size(), 2u);
  EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("Ctrl-B pressed, function terminated !"));
  EXPECT_EQ(key_waits[0].at_us, 4500000u + beep_us);
  EXPECT_EQ(sent(NAK), 0);
  EXPECT_TRUE(record_bytes() == before);
}

TEST_F(LinkOperations, TimeOutsTakeTheirSeconds) {
  struct Case {
    const char* faults;
    KeyCode key;
    uint64_t seconds;
  } cases[] = {
      {"16:silent", KEY_F3, 300},  // 30 attempts of 10 s
      {"04:silent", KEY_F6, 200},
      {"17:silent:1", KEY_F4, 20},
      {"silent-bank=2.5,15:silent", KEY_F3, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    prepare(true, c.faults);
    run(c.key);
    ASSERT_EQ(key_waits.size(), 2u);
    // The waits start on a full second of the virtual clock, so each lasts its whole N seconds;
    // one started within a second would be shorter. The silent bank takes 10 s for the missing
    // byte and 10 s more for the answer to the NAK.
    EXPECT_EQ(key_waits[0].at_us, c.seconds * 1000000 + beep_us);
  }
}

TEST_F(LinkOperations, F3TakesOverWhatThePagerHolds) {
  peer.pager.memory[0] = 0x0B;  // 512 bps, frame 3
  run(KEY_F3);
  ASSERT_EQ(key_waits.size(), 1u);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(0, std::memcmp(settings.user_name, "PAGER USER NAME ", NAME_LENGTH));
  EXPECT_EQ(settings.data_rate, 0);
  // The frame is the capcode's remainder by 8: 1107 is 138 * 8 + 3, where the default 1111 has the
  // remainder 7. The 3 is in the low three bits of the 0x0B set above.
  EXPECT_EQ(settings.capcode_a, 1107);
  EXPECT_EQ(settings.esid, 7654321);
  // The two-exchange handshake, then command, 16 data bytes with their ACKs and ETB for each bank.
  EXPECT_EQ(virt_line('1').size(), 4u + 8 * 34);
  EXPECT_EQ(link_busy, 0);
}

TEST_F(LinkOperations, ControlValuesInsideABankAreData) {
  const uint8_t values[] = {ETB, NAK, SYN, ACK, 'G'};
  // Offset 32 is the start of bank 2, so its very first data byte is an ETB. The read has to count
  // 16 bytes before it looks for the closing ETB; if it went by value, the bank would end here.
  std::memcpy(peer.pager.memory + 32, values, sizeof values);
  run(KEY_F3);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(0, std::memcmp(settings.opt_block, values, sizeof values));
}

TEST_F(LinkOperations, F4WritesBanks0To6AndVerifies) {
  std::memcpy(settings.customer_name, "NEW CUSTOMER    ", NAME_LENGTH);
  settings.esid = 1;
  // The read-back after the write replaces the ESID with the pager's own. The edited one is kept
  // here in all three of its forms, to be put back before the records are compared byte by byte.
  PagerSettings sent_record = settings;
  std::vector<uint8_t> before = record_bytes();
  run(KEY_F4);
  ASSERT_EQ(key_waits.size(), 1u);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(peer.pager.banks_stored, 7);
  OptionImage expected;
  encode_options(settings, expected);
  EXPECT_EQ(0, std::memcmp(peer.pager.memory, expected, 112));
  // Bank 7 differs from the encoded zeros and passes; the ESID comes from it.
  EXPECT_EQ(settings.esid, 7654321);
  settings.esid = sent_record.esid;
  settings.esid_word = sent_record.esid_word;
  std::memcpy(settings.esid_bytes, sent_record.esid_bytes, 4);
  EXPECT_TRUE(record_bytes() == before);
  // Both directions count. A written bank takes 36 bytes: command, 16 data bytes and ETB, each
  // with its ACK. After that come a second handshake and 34 bytes for each of the 8 banks read
  // back, so 4 + 252 + 4 + 272 = 532.
  EXPECT_EQ(virt_line('1').size(), 4u + 7 * 36 + 4 + 8 * 34);
  for (int bank = 0; bank < 7; ++bank) EXPECT_EQ(sent(bank_command(BANK_WRITE, bank)), 1);
  EXPECT_EQ(sent(bank_command(BANK_WRITE, 7)), 0);
}

TEST_F(LinkOperations, F4StopsAtTheFailingBank) {
  // 0xA6 is the write command of bank 3, so banks 0 to 2 are stored by then. Neither the next bank
  // nor the read-back may begin after the refusal.
  add_faults(peer, "a6:nak");
  run(KEY_F4);
  EXPECT_EQ(peer.pager.banks_stored, 3);
  EXPECT_EQ(sent(bank_command(BANK_WRITE, 4)), 0);
  EXPECT_EQ(sent(bank_command(BANK_READ, 0)), 0);
}

TEST_F(LinkOperations, F5PutsThePagerIntoServiceModeAndReads) {
  prepare(false, "");
  run(KEY_F5);
  ASSERT_EQ(key_waits.size(), 1u);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_TRUE(peer.pager.service_mode);
  EXPECT_EQ(service_mode, 1);
  EXPECT_EQ(link_busy, 0);
  EXPECT_EQ(0, std::memcmp(settings.user_name, "PAGER USER NAME ", NAME_LENGTH));
  // A pager already in service mode goes on as well.
  run(KEY_F5);
  // Beeps add up over both runs, so this zero covers the pair.
  EXPECT_EQ(virt_beeps(), 0);
}

TEST_F(LinkOperations, F5WithoutSuccessLeavesTheFlags) {
  prepare(false, "05:nak");
  run(KEY_F5);
  EXPECT_EQ(sent(ENQ), 3);
  // These are the start-up values, the opposite of what a successful F5 leaves.
  EXPECT_EQ(service_mode, 0);
  EXPECT_EQ(link_busy, 1);
}

TEST_F(LinkOperations, F6ReturnsThePagerToOperationMode) {
  // Both flags start as the opposite of what is expected below, so an F6 that left them alone
  // would be noticed. F6 reports success with a message as well, hence two waits.
  service_mode = 1;
  link_busy = 0;
  run(KEY_F6);
  ASSERT_EQ(key_waits.size(), 2u);
  EXPECT_EQ(message_part(key_waits[0].rows[1]), message_row("The pager replies 'OK'. No error found."));
  EXPECT_EQ(key_waits[0].beeps, 1);
  EXPECT_FALSE(peer.pager.service_mode);
  EXPECT_EQ(service_mode, 0);
  EXPECT_EQ(link_busy, 1);
}

TEST_F(LinkOperations, F7SwitchesTheDeviceForTheNextOperation) {
  SimPeer second(true);
  virt_attach('2', &second);
  // run types a single key, so the two are queued here by hand. F3 must use the port that F7 has
  // just selected: COM2 carries a complete read and COM1 not one byte.
  virt_keys({KEY_F7, KEY_F3});
  answer_key_waits();
  main_loop(screens);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_port_opens('2'), 1);
  EXPECT_EQ(virt_line('1').size(), 0u);
  EXPECT_EQ(virt_line('2').size(), 4u + 8 * 34);
}

}  // namespace
