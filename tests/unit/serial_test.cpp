#include <gtest/gtest.h>

#include <cstring>

#include "link/link.h"
#include "link/link_state.h"
#include "link/messages.h"
#include "link/protocol.h"
#include "tests/support/fixture.h"
#include "tests/support/sim_peer.h"

namespace {

class Serial : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    virt_attach('1', &peer);
    serial_init();
  }
  SimPeer peer{true};
};

TEST_F(Serial, AByteWaitingBeforeASendIsDiscarded) {
  virt_inject('1', 0x55);
  virt_inject('1', 0x66);
  ASSERT_EQ(serial_ready(), 1);
  serial_send(SYN);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(&b, 10), RESULT_OK);
  EXPECT_EQ(b, SYN);
  EXPECT_EQ(serial_ready(), 0);
}

TEST_F(Serial, AByteIsTakenBeforeAKey) {
  virt_inject('1', 0x42);
  virt_key(KEY_CTRL_B);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(&b, 10), RESULT_OK);
  EXPECT_EQ(b, 0x42);
  EXPECT_EQ(key_peek(), KEY_CTRL_B);  // stays for whoever looks next
}

TEST_F(Serial, OnlyCtrlBAborts) {
  // b, B, Alt-B, then Ctrl-B at 3.5 s: the others are consumed and lost.
  virt_keys({0x3062, 0x3042, 0x3000});
  virt_key_at(KEY_CTRL_B, 3500000);
  uint8_t b = 0x77;
  EXPECT_EQ(serial_receive(&b, 10), RESULT_CTRL_B);
  EXPECT_EQ(virt_now_us(), 3500000u);
  EXPECT_EQ(virt_keys_waiting(), 0u);
  EXPECT_EQ(b, 0x77);
}

TEST_F(Serial, OtherKeysDoNotEndTheWait) {
  virt_key_at(0x1E61, 2000000);  // a
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(&b, 5), RESULT_DATA_TIMEOUT);
  EXPECT_EQ(virt_keys_waiting(), 0u);
  EXPECT_EQ(virt_now_us(), 5000000u);
}

TEST_F(Serial, TimeOutInWholeSeconds) {
  // Started anywhere within a second, a 10-second wait lasts more than 9 and at most 10 seconds.
  for (uint64_t offset_us : {0u, 1u, 300000u, 999999u}) {
    SCOPED_TRACE(offset_us);
    virt_advance_us(1000000 - virt_now_us() % 1000000 + offset_us);
    uint64_t start = virt_now_us();
    uint8_t b = 0x77;
    EXPECT_EQ(serial_receive(&b, 10), RESULT_DATA_TIMEOUT);
    uint64_t lasted = virt_now_us() - start;
    EXPECT_GT(lasted, 9000000u);
    EXPECT_LE(lasted, 10000000u);
    EXPECT_EQ(b, 0x77);
  }
}

TEST_F(Serial, NoTimeLeavesThePortAlone) {
  virt_inject('1', 0x42);
  uint8_t b = 0;
  for (int timeout : {0, -1, -32768}) {
    EXPECT_EQ(serial_receive(&b, timeout), RESULT_DATA_TIMEOUT);
    EXPECT_EQ(serial_ready(), 1);
  }
  EXPECT_EQ(virt_now_us(), 0u);
}

TEST_F(Serial, ALateByteIsTakenWhenItArrives) {
  virt_inject('1', 0x42, 7300000);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(&b, 10), RESULT_OK);
  EXPECT_EQ(virt_now_us(), 7300000u);
}

TEST_F(Serial, EveryByteValueComesThrough) {
  for (int v = 0; v < 256; ++v) virt_inject('1', static_cast<uint8_t>(v));
  for (int v = 0; v < 256; ++v) {
    uint8_t b = 0;
    ASSERT_EQ(serial_receive(&b, 10), RESULT_OK);
    EXPECT_EQ(b, v);
  }
}

TEST_F(Serial, AMissingDeviceIsReportedWhenAnOperationNeedsIt) {
  virt_reset();
  serial_close();
  serial_init();  // start-up: no report
  EXPECT_STREQ(serial_fault, "virtual COM1: No such file or directory");
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_row(20), std::string(80, ' '));

  EXPECT_EQ(serial_reopen(), RESULT_SERIAL_ERROR);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(&b, 10), RESULT_SERIAL_ERROR);
  EXPECT_EQ(virt_now_us(), 0u);  // at once
  serial_send(SYN);
  EXPECT_EQ(virt_closed_port_writes(), 0);

  virt_attach('1', &peer);
  EXPECT_EQ(serial_reopen(), RESULT_OK);
  EXPECT_STREQ(serial_fault, "");
}

TEST_F(Serial, AFailingDeviceIsClosedAndReopenedByTheNextOperation) {
  virt_port_fault('1', true);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(&b, 10), RESULT_SERIAL_ERROR);
  EXPECT_EQ(virt_now_us(), 0u);
  EXPECT_FALSE(port_is_open());
  EXPECT_STRNE(serial_fault, "");
  EXPECT_EQ(serial_reopen(), RESULT_SERIAL_ERROR);  // still failing
  EXPECT_STREQ(serial_fault, "virtual COM1: Input/output error");

  virt_port_fault('1', false);
  EXPECT_EQ(serial_reopen(), RESULT_OK);
  EXPECT_STREQ(serial_fault, "");
  serial_send(SYN);
  EXPECT_EQ(serial_receive(&b, 10), RESULT_OK);
}

TEST_F(Serial, AWriteFaultClosesThePort) {
  virt_port_fault('1', true);
  serial_send(SYN);
  EXPECT_FALSE(port_is_open());
  EXPECT_STRNE(serial_fault, "");
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(&b, 10), RESULT_SERIAL_ERROR);
}

TEST_F(Serial, ReopenFollowsTheSelectedPort) {
  SimPeer second(true);
  virt_attach('2', &second);
  EXPECT_EQ(serial_reopen(), RESULT_OK);
  EXPECT_EQ(virt_port_opens('1'), 1);  // already open: left as it is
  port_digit = '2';
  port_base = COM2_BASE;
  EXPECT_EQ(serial_reopen(), RESULT_OK);
  EXPECT_EQ(virt_port_opens('2'), 1);
  serial_send(SYN);
  EXPECT_EQ(virt_line('2').size(), 2u);
  EXPECT_EQ(virt_line('1').size(), 0u);
}

}  // namespace
