/*
 * Runs the serial layer of screen_link against a virtual port, keyboard and clock that the tests
 * script. The fixture attaches a simulated peer to port '1' and then calls serial_init. A test
 * queues bytes, keys or faults, calls serial_send, serial_receive or serial_reopen, and checks the
 * result code, the virtual time and the text in serial_fault. Times are absolute microseconds on
 * the virtual clock, which stands at 0 when a test begins. The second group adds a wait source
 * that stops the program in the middle of a wait.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "link/link.h"
#include "link/link_state.h"
#include "app/messages.h"
#include "link/protocol.h"
#include "tests/support/fixture.h"
#include "tests/support/sim_peer.h"

namespace {

class Serial : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The peer has to be attached before serial_init, because opening a port with no device behind
    // it leaves a text in serial_fault.
    virt_attach('1', &peer);
    serial_init(screen_link);
  }
  // Attached by address, so it is a member and lives as long as the test that uses it.
  SimPeer peer{true};
};

TEST_F(Serial, AByteWaitingBeforeASendIsDiscarded) {
  virt_inject('1', 0x55);
  virt_inject('1', 0x66);
  // serial_ready answers 1 for "something is waiting", not a count: two bytes are queued here.
  ASSERT_EQ(serial_ready(screen_link), 1);
  serial_send(screen_link, SYN);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::ok);
  // Neither injected byte is SYN, so this one can only be the peer's answer to the send.
  EXPECT_EQ(b, SYN);
  EXPECT_EQ(serial_ready(screen_link), 0);
}

// With both a byte and Ctrl-B waiting, the byte wins and the wait never looks at the key, which
// stays queued.
TEST_F(Serial, AByteIsTakenBeforeAKey) {
  virt_inject('1', 0x42);
  virt_key(KEY_CTRL_B);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::ok);
  EXPECT_EQ(b, 0x42);
  EXPECT_EQ(key_peek(), KEY_CTRL_B);  // stays for whoever looks next
}

TEST_F(Serial, OnlyCtrlBAborts) {
  // b, B, Alt-B, then Ctrl-B at 3.5 s: the others are consumed and lost.
  virt_keys({0x3062, 0x3042, 0x3000});
  virt_key_at(KEY_CTRL_B, 3500000);
  // A marker value: a receive that ends without a byte must leave the caller's variable as it was.
  uint8_t b = 0x77;
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::ctrl_b);
  EXPECT_EQ(virt_now_us(), 3500000u);
  EXPECT_EQ(virt_keys_waiting(), 0u);
  EXPECT_EQ(b, 0x77);
}

TEST_F(Serial, OtherKeysDoNotEndTheWait) {
  virt_key_at(0x1E61, 2000000);  // a
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(screen_link, &b, 5), ResultCode::data_timeout);
  EXPECT_EQ(virt_keys_waiting(), 0u);
  EXPECT_EQ(virt_now_us(), 5000000u);
}

TEST_F(Serial, TimeOutInWholeSeconds) {
  // Started anywhere within a second, a 10-second wait lasts more than 9 and at most 10 seconds.
  for (uint64_t offset_us : {0u, 1u, 300000u, 999999u}) {
    SCOPED_TRACE(offset_us);
    // Moves to the next whole second and then on by the offset, so the start is known whatever the
    // previous round left. With offset 999999 the wait starts 1 us before a second boundary; its
    // end is counted from the second already begun, so it lasts 9000001 us, just above the lower
    // bound. With offset 0 it lasts the full 10000000 us.
    virt_advance_us(1000000 - virt_now_us() % 1000000 + offset_us);
    uint64_t start = virt_now_us();
    uint8_t b = 0x77;
    EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::data_timeout);
    uint64_t lasted = virt_now_us() - start;
    EXPECT_GT(lasted, 9000000u);
    EXPECT_LE(lasted, 10000000u);
    EXPECT_EQ(b, 0x77);
  }
}

TEST_F(Serial, NoTimeLeavesThePortAlone) {
  virt_inject('1', 0x42);
  uint8_t b = 0;
  // Zero and negative timeouts end at once, even with a byte waiting: the byte stays in the port
  // and the clock does not move.
  for (int timeout : {0, -1, -32768}) {
    EXPECT_EQ(serial_receive(screen_link, &b, timeout), ResultCode::data_timeout);
    EXPECT_EQ(serial_ready(screen_link), 1);
  }
  EXPECT_EQ(virt_now_us(), 0u);
}

TEST_F(Serial, ALateByteIsTakenWhenItArrives) {
  virt_inject('1', 0x42, 7300000);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::ok);
  EXPECT_EQ(virt_now_us(), 7300000u);
}

TEST_F(Serial, EveryByteValueComesThrough) {
  // The whole range is queued before the first read, so this also checks that order is kept and
  // that values such as SYN are handed over as plain data.
  for (int v = 0; v < 256; ++v) virt_inject('1', static_cast<uint8_t>(v));
  for (int v = 0; v < 256; ++v) {
    uint8_t b = 0;
    ASSERT_EQ(serial_receive(screen_link, &b, 10), ResultCode::ok);
    EXPECT_EQ(b, v);
  }
}

TEST_F(Serial, AMissingDeviceIsReportedWhenAnOperationNeedsIt) {
  virt_reset();
  // Closing first makes serial_init try to open the port again, now that the reset has taken the
  // peer away.
  serial_close(screen_link);
  serial_init(screen_link);  // start-up: no report
  EXPECT_EQ(screen_link.serial_fault, "virtual COM1: No such file or directory");
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_row(20), std::string(80, ' '));

  EXPECT_EQ(serial_reopen(screen_link), ResultCode::serial_error);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::serial_error);
  EXPECT_EQ(virt_now_us(), 0u);  // at once
  serial_send(screen_link, SYN);
  // A send on a port that could not be opened must not write to it.
  EXPECT_EQ(virt_closed_port_writes(), 0);

  virt_attach('1', &peer);
  EXPECT_EQ(serial_reopen(screen_link), ResultCode::ok);
  EXPECT_EQ(screen_link.serial_fault, "");
}

TEST_F(Serial, AFailingDeviceIsClosedAndReopenedByTheNextOperation) {
  virt_port_fault('1', true);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::serial_error);
  EXPECT_EQ(virt_now_us(), 0u);
  // The fault closes the port inside serial_receive itself; the reopen calls below therefore make
  // a real new attempt and do not find it still open.
  EXPECT_FALSE(port_is_open(screen_link.port));
  EXPECT_NE(screen_link.serial_fault, "");
  EXPECT_EQ(serial_reopen(screen_link), ResultCode::serial_error);  // still failing
  EXPECT_EQ(screen_link.serial_fault, "virtual COM1: Input/output error");

  virt_port_fault('1', false);
  EXPECT_EQ(serial_reopen(screen_link), ResultCode::ok);
  EXPECT_EQ(screen_link.serial_fault, "");
  serial_send(screen_link, SYN);
  // The byte received is the peer's answer to the SYN, so both directions work again after the
  // fault.
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::ok);
}

TEST_F(Serial, AWriteFaultClosesThePort) {
  virt_port_fault('1', true);
  serial_send(screen_link, SYN);
  EXPECT_FALSE(port_is_open(screen_link.port));
  EXPECT_NE(screen_link.serial_fault, "");
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::serial_error);
}

// A device that takes no byte: the send waits 10 s by the whole-second clock,
// then the device counts as failed; Ctrl-B ends the wait at once; other keys are lost.
TEST_F(Serial, ASendWaitsForRoomTenSecondsAtMost) {
  struct Case {
    const char* what;
    uint64_t start_us;
    uint64_t ctrl_b_at_us;  // 0: none
    ResultCode result;
    uint64_t ends_at_us;
  } cases[] = {
      {"from a whole second", 0, 0, ResultCode::serial_error, 10000000},
      {"from just before one", 999000, 0, ResultCode::serial_error, 10000000},
      {"Ctrl-B", 0, 4500000, ResultCode::ctrl_b, 4500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh state with the clock back at 0, since ends_at_us is an absolute
    // time. The second case starts at 999000 and still ends at 10000000: its wait is 9.001 s,
    // counted from second 0.
    reset_program_state();
    virt_attach('1', &peer);
    serial_init(screen_link);
    virt_advance_us(c.start_us);
    virt_port_stall('1', UINT64_MAX);
    virt_key_at(KEY_F3, c.start_us + 1000000);  // consumed and lost
    if (c.ctrl_b_at_us) virt_key_at(KEY_CTRL_B, c.ctrl_b_at_us);
    EXPECT_EQ(serial_send(screen_link, SYN), c.result);
    EXPECT_EQ(virt_now_us(), c.ends_at_us);
    EXPECT_EQ(virt_keys_waiting(), 0u);
    EXPECT_TRUE(virt_line('1').empty());
    if (c.result == ResultCode::serial_error) {
      EXPECT_EQ(screen_link.serial_fault, "virtual COM1: write timed out");
      EXPECT_FALSE(port_is_open(screen_link.port));  // the next operation opens it again
    }
  }
  // Room comes within the time: the byte goes when it does.
  reset_program_state();
  virt_attach('1', &peer);
  serial_init(screen_link);
  virt_port_stall('1', 9500000);
  EXPECT_EQ(serial_send(screen_link, SYN), ResultCode::ok);
  // Two entries are the SYN and the peer's answer. The first carries the moment the stall ended,
  // half a second before the send would have given up.
  ASSERT_EQ(virt_line('1').size(), 2u);
  EXPECT_EQ(virt_line('1')[0].at_us, 9500000u);
}

TEST_F(Serial, ReopenFollowsTheSelectedPort) {
  SimPeer second(true);
  virt_attach('2', &second);
  EXPECT_EQ(serial_reopen(screen_link), ResultCode::ok);
  EXPECT_EQ(virt_port_opens('1'), 1);  // already open: left as it is
  // Only the selected device changes here; the port stays on the old one until serial_reopen
  // compares the two and moves it.
  screen_link.device = port_device('2');
  EXPECT_EQ(serial_reopen(screen_link), ResultCode::ok);
  EXPECT_EQ(virt_port_opens('2'), 1);
  serial_send(screen_link, SYN);
  EXPECT_EQ(virt_line('2').size(), 2u);
  EXPECT_EQ(virt_line('1').size(), 0u);
}

}  // namespace

namespace {

bool stopped = false;

// The program stopped for 15 s at the first sleep of a wait, then continued.
Wakeup stop_once(void*, int64_t) {
  // The flag limits the stop to one sleep; later sleeps of the same or a following wait pass
  // normally.
  if (!stopped) {
    stopped = true;
    virt_stop_us(15000000);
  }
  return {};
}

class SerialAfterAStop : public Serial {
 protected:
  void SetUp() override {
    Serial::SetUp();
    // The flag is at file scope and keeps its value between tests, so it is cleared before the
    // source is added.
    stopped = false;
    wait_source_add(stop_once, &stopped);
  }
};

TEST_F(SerialAfterAStop, AReplyThatCameMeanwhileIsTaken) {
  // The byte arrives at 1 s, while the program is stopped, and the program runs again at 15 s,
  // past the original 10-second limit. Waiting data must be looked at before the wait is declared
  // over.
  virt_inject('1', 0x42, 1000000);
  uint8_t b = 0;
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::ok);
  EXPECT_EQ(b, 0x42);
}

TEST_F(SerialAfterAStop, TheTimeOutStartsAgain) {
  virt_inject('1', 0x42, 20000000);  // 5 s after the program runs again
  uint8_t b = 0;
  // Without the stop the wait would end at 10 s. The program resumes at 15 s and gets a new 10
  // seconds from there, so the byte at 20 s is in time. The second wait meets no stop and runs its
  // plain 10 seconds, to 30 s.
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::ok);
  EXPECT_EQ(virt_now_us(), 20000000u);
  EXPECT_EQ(serial_receive(screen_link, &b, 10), ResultCode::data_timeout);
  EXPECT_EQ(virt_now_us(), 30000000u);
}

}  // namespace
