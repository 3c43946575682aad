// The keep-alive on the virtual clock: the program idles through its own
// waits, which sleep until the tick on which something is due, and the SYNs
// must land on the 18.2065 Hz tick grid exactly as a handler run at every tick would send them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/main_loop.h"
#include "link/link.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "tests/support/fixture.h"
#include "tests/support/key_waits.h"
#include "tests/support/sim_peer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int64_t SYN_TICKS = 1641;
constexpr KeyCode IDLE_END = KEY_F10;  // a key nothing takes: it only ends an idle stretch

// The first millisecond of tick k of the grid (18.2065 ticks a second from start-up).
uint64_t tick_us(int64_t k) { return static_cast<uint64_t>((k * 10000000 + 182064) / 182065) * 1000; }
// The last tick at or before a time.
int64_t tick_of(uint64_t us) { return static_cast<int64_t>(us / 1000) * 182065 / 10000000; }

// Keep-alive bytes (sent by the wait handler) on the line of COM<digit>.
std::vector<LineEvent> keepalive_bytes(char digit = '1') {
  std::vector<LineEvent> out;
  for (const LineEvent& e : virt_line(digit))
    if (e.from_wait_handler) out.push_back(e);
  return out;
}
int tick_bytes(char digit = '1') { return static_cast<int>(keepalive_bytes(digit).size()); }

// The program waits for a key until the virtual time us (waits run the keep-alive meanwhile).
void idle_until(uint64_t us) {
  virt_key_at(IDLE_END, us);
  while (key_read() != IDLE_END) {
  }
}

class KeepAlive : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    virt_attach('1', &peer);
    serial_init(screen_link);
    keepalive_register(screen_link);
  }

  // As after a successful F5 at time 0.
  void counting() {
    set_service_mode(screen_link, true);
    set_link_busy(screen_link, false);
  }

  void run(std::initializer_list<KeyCode> keys) {
    virt_keys(keys);
    answer_key_waits();
    main_loop(screens);
  }

  SimPeer peer{true};
};

TEST_F(KeepAlive, OneSynOnEvery1641stQuietTick) {
  counting();
  idle_until(tick_us(SYN_TICKS - 1));
  EXPECT_EQ(tick_bytes(), 0);
  idle_until(tick_us(SYN_TICKS) - 1000);  // the last millisecond of tick 1640
  EXPECT_EQ(tick_bytes(), 0);
  int runs_before = virt_wait_handler_runs();
  idle_until(tick_us(SYN_TICKS * 4) + 1000);
  std::vector<LineEvent> syns = keepalive_bytes();
  ASSERT_EQ(syns.size(), 4u);
  for (size_t i = 0; i < syns.size(); ++i) {
    EXPECT_EQ(syns[i].byte, SYN);
    EXPECT_EQ(syns[i].at_us, tick_us(SYN_TICKS * static_cast<int64_t>(i + 1))) << i;
  }
  EXPECT_EQ(keepalive_pending, 0);  // each answer was drained on the tick of its SYN
  EXPECT_FALSE(serial_ready(screen_link));
  // The waits slept from SYN to SYN instead of waking for the ticks in between.
  EXPECT_LE(virt_wait_handler_runs() - runs_before, 4 * 2 + 2);
}

// A day without operations: 958 SYNs, each on its tick of the 18.2065 Hz grid.
TEST_F(KeepAlive, ADayOnTheTickGrid) {
  counting();
  const uint64_t day_us = 86400ull * 1000000;
  idle_until(day_us);
  std::vector<LineEvent> syns = keepalive_bytes();
  ASSERT_EQ(syns.size(), static_cast<size_t>(tick_of(day_us) / SYN_TICKS));
  EXPECT_EQ(syns.size(), 958u);
  for (size_t i = 0; i < syns.size(); ++i)
    ASSERT_EQ(syns[i].at_us, tick_us(SYN_TICKS * static_cast<int64_t>(i + 1))) << i;
  EXPECT_EQ(syns.back().at_us, 86347074000u);  // tick 1,572,078
}

TEST_F(KeepAlive, AnOperationRestartsTheCount) {
  counting();
  idle_until(tick_us(1000));
  // An F3 that fails, its message left on screen for 5 s: those ticks find the line busy.
  add_faults(peer, "06:nak:16");
  virt_keys({KEY_F3});
  answer_key_waits();
  auto answer = virt_idle_hook;
  uint64_t released = 0;
  virt_idle_hook = [&, answer, first = true]() mutable {
    if (first) {
      released = virt_now_us() + 5000000;
      virt_key_at(KEY_ENTER, released);
    } else {
      answer();
    }
    first = false;
  };
  main_loop(screens);
  EXPECT_EQ(key_waits.size(), 1u);  // the key loop after the message; the message's key came timed
  EXPECT_EQ(tick_bytes(), 0);       // nothing sent while the line was claimed
  EXPECT_EQ(link_busy, 0);
  int64_t last_busy_tick = tick_of(released);
  idle_until(tick_us(last_busy_tick + SYN_TICKS) - 1000);
  EXPECT_EQ(tick_bytes(), 0);
  idle_until(tick_us(last_busy_tick + SYN_TICKS));
  ASSERT_EQ(tick_bytes(), 1);
  EXPECT_EQ(keepalive_bytes()[0].at_us, tick_us(last_busy_tick + SYN_TICKS));
  EXPECT_EQ(virt_port_opens('1'), 1);
}

// Loading and saving do not touch the line: the count goes on through the
// file-name prompt, and the SYN goes out while the prompt waits.
TEST_F(KeepAlive, F1AndF2DoNotRestartTheCount) {
  std::filesystem::path pattern = make_temp_dir("kpap-keepalive-");
  std::string file = (pattern / "a").string();
  counting();
  virt_idle_hook = [] { virt_key(KEY_ESC); };
  uint64_t t = 80000000;  // F2 at 80 s, the name typed at 85 s, Enter at 95 s
  virt_key_at(KEY_F2, t);
  for (char c : file) virt_key_at(static_cast<KeyCode>(static_cast<uint8_t>(c)), t + 5000000);
  virt_key_at(KEY_ENTER, t + 15000000);
  virt_key_at(KEY_F1, tick_us(SYN_TICKS + 1000));  // and a load in the second period
  for (char c : file) virt_key_at(static_cast<KeyCode>(static_cast<uint8_t>(c)), tick_us(SYN_TICKS + 1100));
  virt_key_at(KEY_ENTER, tick_us(SYN_TICKS + 1200));
  virt_key_at(KEY_ESC, tick_us(SYN_TICKS * 2) + 1000);
  main_loop(screens);
  EXPECT_TRUE(std::filesystem::exists(file + ".cfg"));
  std::vector<LineEvent> syns = keepalive_bytes();
  ASSERT_EQ(syns.size(), 2u);
  EXPECT_EQ(syns[0].at_us, tick_us(SYN_TICKS));
  EXPECT_EQ(syns[1].at_us, tick_us(SYN_TICKS * 2));
  std::filesystem::remove_all(pattern);
}

TEST_F(KeepAlive, SilentUntilF5AndAfterF6) {
  sim_reset(peer.pager, false);
  idle_until(tick_us(100000));  // about 90 minutes at start-up
  EXPECT_EQ(tick_bytes(), 0);

  // F5 that fails: link_busy stays set.
  add_faults(peer, "05:nak:1x3");
  run({KEY_F5});
  idle_until(virt_now_us() + tick_us(SYN_TICKS * 3));
  EXPECT_EQ(tick_bytes(), 0);

  run({KEY_F5});
  idle_until(virt_now_us() + tick_us(SYN_TICKS + 1));
  EXPECT_EQ(tick_bytes(), 1);

  // F6, whatever the pager answers.
  add_faults(peer, "04:nak");
  run({KEY_F6});
  int runs_before = virt_wait_handler_runs();
  idle_until(virt_now_us() + tick_us(100000));
  EXPECT_EQ(tick_bytes(), 1);
  EXPECT_LE(virt_wait_handler_runs() - runs_before, 2);  // out of service mode the wait sleeps until the key
}

TEST_F(KeepAlive, DrainsOneByteOfAnyValuePerSyn) {
  counting();
  add_faults(peer, "16:a5,twice");
  idle_until(tick_us(SYN_TICKS));
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_TRUE(serial_ready(screen_link));  // the second copy stays
  idle_until(tick_us(SYN_TICKS * 2 - 1));
  EXPECT_TRUE(serial_ready(screen_link));
  uint8_t b = 0;
  EXPECT_EQ(port_read(screen_link.port, &b), 1);
  EXPECT_EQ(b, 0xA5);
  EXPECT_FALSE(serial_ready(screen_link));
}

TEST_F(KeepAlive, ALateAnswerIsDrainedOnTheFirstTickAfterItCame) {
  counting();
  add_faults(peer, "delay=200");  // the answer comes 200 ms after the SYN, between ticks 3 and 4 after it
  idle_until(tick_us(SYN_TICKS));
  EXPECT_EQ(keepalive_pending, 1);
  idle_until(tick_us(SYN_TICKS) + 200000);
  EXPECT_TRUE(serial_ready(screen_link));
  idle_until(tick_us(SYN_TICKS + 4) - 1000);
  EXPECT_EQ(keepalive_pending, 1);
  EXPECT_TRUE(serial_ready(screen_link));
  idle_until(tick_us(SYN_TICKS + 4));
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_FALSE(serial_ready(screen_link));
}

TEST_F(KeepAlive, ASilentPagerLeavesTheSynPending) {
  counting();
  add_faults(peer, "16:silent");
  idle_until(tick_us(SYN_TICKS * 3));
  EXPECT_EQ(tick_bytes(), 3);
  EXPECT_EQ(keepalive_pending, 1);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_row(20), std::string(80, ' '));
  // The next byte that comes is drained, on the tick after it.
  virt_inject('1', 0x33);
  idle_until(tick_us(SYN_TICKS * 3 + 1));
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_FALSE(serial_ready(screen_link));
}

// A program stopped (Ctrl-Z, or held up) over several SYN periods sends one
// SYN when it runs again, not one for each period it missed, and the next
// keeps to the grid.
TEST_F(KeepAlive, MissedSynsGoOutOnceAfterAStop) {
  counting();
  idle_until(tick_us(100));
  virt_advance_us(tick_us(SYN_TICKS * 6 + 200) - virt_now_us());  // no wait ran meanwhile
  uint64_t resumed = virt_now_us();
  idle_until(resumed + 1000);
  std::vector<LineEvent> syns = keepalive_bytes();
  ASSERT_EQ(syns.size(), 1u);
  EXPECT_EQ(syns[0].at_us, resumed);
  idle_until(tick_us(SYN_TICKS * 7) - 1000);
  EXPECT_EQ(tick_bytes(), 1);
  idle_until(tick_us(SYN_TICKS * 7));
  ASSERT_EQ(tick_bytes(), 2);
  EXPECT_EQ(keepalive_bytes()[1].at_us, tick_us(SYN_TICKS * 7));
}

// A port that F7 or a failed device closed is opened again when a SYN is due;
// one that cannot be opened gets nothing, silently, and the count goes on.
TEST_F(KeepAlive, AClosedPortIsOpenedWhenASynIsDue) {
  counting();
  serial_close(screen_link);
  idle_until(tick_us(SYN_TICKS));
  EXPECT_EQ(tick_bytes(), 1);
  EXPECT_EQ(virt_port_opens('1'), 2);
  EXPECT_EQ(virt_closed_port_writes(), 0);

  serial_close(screen_link);
  virt_attach('1', nullptr);  // the device is gone
  idle_until(tick_us(SYN_TICKS * 3));
  EXPECT_EQ(tick_bytes(), 1);
  EXPECT_EQ(virt_closed_port_writes(), 0);
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_row(19), std::string(80, ' '));

  virt_attach('1', &peer);  // back: the next SYN keeps to the count
  idle_until(tick_us(SYN_TICKS * 4));
  ASSERT_EQ(tick_bytes(), 2);
  EXPECT_EQ(keepalive_bytes()[1].at_us, tick_us(SYN_TICKS * 4));
}

// A port whose transmitter takes nothing: the SYN is skipped, the keep-alive never waits.
TEST_F(KeepAlive, ASynThatCannotGoNowIsSkipped) {
  counting();
  virt_port_stall('1', UINT64_MAX);
  idle_until(tick_us(SYN_TICKS) + 1000);
  EXPECT_EQ(virt_now_us(), tick_us(SYN_TICKS) + 1000);
  EXPECT_EQ(tick_bytes(), 0);
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_TRUE(port_is_open(screen_link.port));
  virt_port_stall('1', 0);
  idle_until(tick_us(SYN_TICKS * 2));
  EXPECT_EQ(tick_bytes(), 1);
}

// F7 changes only the port the next SYN goes to: after F5, F7 and F7 it is
// COM1's, after F5 and F7 COM2's, each on the 1641st tick after F5.
TEST_F(KeepAlive, F7DuringServiceModeMovesTheNextSyn) {
  struct Case {
    int f7s;
    char digit;
  } cases[] = {{1, '2'}, {2, '1'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f7s);
    reset_program_state();
    SimPeer one(false), two(true);
    virt_attach('1', &one);
    virt_attach('2', &two);
    serial_init(screen_link);
    keepalive_register(screen_link);
    run({KEY_F5});
    uint64_t f5_end = virt_now_us();
    ASSERT_EQ(service_mode, 1);
    for (int i = 0; i < c.f7s; ++i) run({KEY_F7});
    EXPECT_EQ(virt_port_opens('2'), 1);  // F7 opened COM2 at once
    virt_clear_line();
    idle_until(tick_us(tick_of(f5_end) + SYN_TICKS));
    EXPECT_EQ(tick_bytes(c.digit), 1);
    EXPECT_EQ(tick_bytes(c.digit == '1' ? '2' : '1'), 0);
  }
}

// A whole day in service mode with reads at random moments: every SYN lies on
// its tick, 1641 ticks after the previous SYN, or after the last tick that
// found the line claimed by a read.
TEST_F(KeepAlive, ADayOfTicksWithOperations) {
  constexpr uint64_t READ_QUIET_US = 3200;
  virt_set_line_time_us(1042);  // 9600 bit/s: each read takes some 300 ms of ticks
  std::mt19937 random(7);
  std::vector<uint64_t> keys_at;
  uint64_t t = 1000000;
  const uint64_t day_us = 86400ull * 1000000;
  virt_key_at(KEY_F5, t);
  keys_at.push_back(t);
  while ((t += 1000000 + random() % 300000000) < day_us) {
    virt_key_at(KEY_F3, t);
    keys_at.push_back(t);
  }
  virt_key_at(KEY_ESC, day_us);
  keys_at.push_back(day_us);
  main_loop(screens);

  // Expected: from the end of each operation (its last answer and the read's
  // wait for bytes after it), a SYN on every
  // 1641st tick until the next operation's key.
  std::vector<LineEvent> line = virt_line('1');
  std::vector<uint64_t> expected, seen;
  size_t i = 0;
  for (size_t k = 0; k + 1 < keys_at.size(); ++k) {
    uint64_t end = 0;
    for (; i < line.size() && line[i].at_us < keys_at[k + 1]; ++i) {
      if (line[i].from_wait_handler) {
        seen.push_back(line[i].at_us);
        ++i;  // the pager's answer to it
        if (i < line.size()) {
          ASSERT_FALSE(line[i].to_pager);
        }
        continue;
      }
      end = line[i].at_us + READ_QUIET_US;
    }
    ASSERT_GT(tick_of(end), tick_of(keys_at[k])) << "an operation shorter than a tick";
    for (int64_t tick = tick_of(end) + SYN_TICKS; tick_us(tick) <= keys_at[k + 1]; tick += SYN_TICKS)
      expected.push_back(tick_us(tick));
  }
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(seen, expected);
}

// No keep-alive byte ever lies inside a foreground exchange: F3, F4 and F7 on
// two pagers at random moments, with pauses short and long.
TEST_F(KeepAlive, NoKeepAliveInsideAnExchange) {
  SimPeer first(false), second(true);
  virt_attach('1', &first);
  virt_attach('2', &second);
  serial_init(screen_link);
  virt_set_line_time_us(1042);
  std::mt19937 random(11);
  const KeyCode operations[] = {KEY_F3, KEY_F4, KEY_F7, KEY_F3, KEY_F4};
  std::vector<uint64_t> keys_at;
  uint64_t t = 1000000;
  virt_key_at(KEY_F5, t);
  keys_at.push_back(t);
  for (int n = 0; n < 300; ++n) {
    t += random() % 2 ? 1000 + random() % 2000000 : 80000000 + random() % 30000000;
    virt_key_at(operations[random() % 5], t);
    keys_at.push_back(t);
  }
  virt_key_at(KEY_ESC, t + 1000000);
  keys_at.push_back(t + 1000000);
  virt_idle_hook = [] { ADD_FAILURE() << "a message waited for a key"; };
  main_loop(screens);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_closed_port_writes(), 0);
  for (char digit : {'1', '2'}) {
    SCOPED_TRACE(digit);
    std::vector<LineEvent> line = virt_line(digit);
    EXPECT_GT(tick_bytes(digit), 10);
    // Each operation's exchange: from its first byte to the pager's answer to its last.
    size_t i = 0;
    for (size_t k = 0; k + 1 < keys_at.size(); ++k) {
      size_t first_byte = line.size(), answer = line.size();
      for (; i < line.size() && line[i].at_us < keys_at[k + 1]; ++i)
        if (line[i].to_pager && !line[i].from_wait_handler) {
          if (first_byte == line.size()) first_byte = i;
          answer = i + 1;
        }
      for (size_t j = first_byte; j <= answer && j < line.size(); ++j)
        ASSERT_FALSE(line[j].from_wait_handler) << "keep-alive byte " << j << " inside the exchange of key " << k;
    }
  }
}

}  // namespace
