#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "app/main_loop.h"
#include "link/link.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "tests/support/fixture.h"
#include "tests/support/key_waits.h"
#include "tests/support/sim_peer.h"

namespace {

constexpr int SYN_TICKS = 1641;
constexpr uint64_t TICK_US = 54925;  // 18.2 ticks a second

int tick_bytes(char digit = '1') {
  int n = 0;
  for (const LineEvent& e : virt_line(digit)) n += e.from_tick;
  return n;
}

class KeepAlive : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    virt_attach('1', &peer);
    serial_init();
    saved_tick_vector = tick_install(keepalive_tick);
  }

  // As after a successful F5.
  void counting() {
    service_mode = 1;
    link_busy = 0;
  }

  void run(std::initializer_list<KeyCode> keys) {
    virt_keys(keys);
    answer_key_waits();
    main_loop();
  }

  SimPeer peer{true};
};

TEST_F(KeepAlive, OneSynEvery1641Ticks) {
  counting();
  virt_fire_ticks(SYN_TICKS - 1);
  EXPECT_EQ(tick_bytes(), 0);
  virt_fire_ticks(1);
  ASSERT_EQ(tick_bytes(), 1);
  EXPECT_EQ(virt_line('1')[0].byte, SYN);
  EXPECT_EQ(keepalive_pending, 0);  // the pager's answer was drained on the same tick
  EXPECT_EQ(serial_ready(), 0);
  virt_fire_ticks(SYN_TICKS * 3);
  EXPECT_EQ(tick_bytes(), 4);
  EXPECT_EQ(virt_chained_ticks(), SYN_TICKS * 4);  // every tick goes on to the previous handler
}

TEST_F(KeepAlive, AnOperationRestartsTheCount) {
  counting();
  virt_fire_ticks(1000);
  // An F3 that fails, with ticks while its message waits for the key.
  add_faults(peer, "06:nak:16");
  virt_keys({KEY_F3});
  answer_key_waits();
  auto answer = virt_idle_hook;
  virt_idle_hook = [answer, first = true]() mutable {
    if (first) virt_fire_ticks(5);
    first = false;
    answer();
  };
  main_loop();
  EXPECT_EQ(key_waits.size(), 2u);
  EXPECT_EQ(tick_bytes(), 0);  // nothing sent while the line was claimed
  EXPECT_EQ(link_busy, 0);
  virt_fire_ticks(SYN_TICKS - 1);
  EXPECT_EQ(tick_bytes(), 0);
  virt_fire_ticks(1);
  EXPECT_EQ(tick_bytes(), 1);
}

TEST_F(KeepAlive, SilentUntilF5AndAfterF6) {
  sim_reset(peer.pager, false);
  virt_fire_ticks(100000);  // about 90 minutes at start-up
  EXPECT_EQ(tick_bytes(), 0);

  // F5 that fails: link_busy stays set.
  add_faults(peer, "05:nak:1x3");
  run({KEY_F5});
  virt_fire_ticks(SYN_TICKS * 3);
  EXPECT_EQ(tick_bytes(), 0);

  run({KEY_F5});
  virt_fire_ticks(SYN_TICKS);
  EXPECT_EQ(tick_bytes(), 1);

  // F6, whatever the pager answers.
  add_faults(peer, "04:nak");
  run({KEY_F6});
  virt_fire_ticks(100000);
  EXPECT_EQ(tick_bytes(), 1);
}

TEST_F(KeepAlive, DrainsOneByteOfAnyValuePerSyn) {
  counting();
  add_faults(peer, "16:a5,twice");
  virt_fire_ticks(SYN_TICKS);
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_EQ(serial_ready(), 1);  // the second copy stays
  virt_fire_ticks(SYN_TICKS - 1);
  EXPECT_EQ(serial_ready(), 1);
  uint8_t b = 0;
  EXPECT_EQ(port_read(&b), 1);
  EXPECT_EQ(b, 0xA5);
  EXPECT_EQ(serial_ready(), 0);
}

TEST_F(KeepAlive, ALateAnswerIsDrainedOnALaterTick) {
  counting();
  add_faults(peer, "delay=200");
  virt_fire_ticks(SYN_TICKS);
  EXPECT_EQ(keepalive_pending, 1);
  for (int i = 0; i < 3; ++i) {
    virt_advance_us(TICK_US);
    virt_fire_ticks(1);
    EXPECT_EQ(keepalive_pending, 1);
  }
  virt_advance_us(TICK_US);
  virt_fire_ticks(1);
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_EQ(serial_ready(), 0);
}

TEST_F(KeepAlive, ASilentPagerLeavesTheSynPending) {
  counting();
  add_faults(peer, "16:silent");
  virt_fire_ticks(SYN_TICKS * 3);
  EXPECT_EQ(tick_bytes(), 3);
  EXPECT_EQ(keepalive_pending, 1);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_row(20), std::string(80, ' '));
  // The next byte that comes is drained.
  virt_inject('1', 0x33);
  virt_fire_ticks(1);
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_EQ(serial_ready(), 0);
}

TEST_F(KeepAlive, AClosedPortIsLeftAlone) {
  counting();
  serial_close();  // as F7 leaves it
  virt_fire_ticks(SYN_TICKS * 2);
  EXPECT_EQ(tick_bytes(), 0);
  EXPECT_EQ(virt_closed_port_writes(), 0);
  EXPECT_EQ(keepalive_pending, 0);
  EXPECT_EQ(virt_port_opens('1'), 1);  // never opened by the handler
  EXPECT_EQ(virt_chained_ticks(), SYN_TICKS * 2);
}

// A day of ticks at 18.2 Hz with foreground operations at random moments: the
// SYNs come exactly at every 1641st tick of each undisturbed stretch in service mode.
TEST_F(KeepAlive, ADayOfTicks) {
  // Notes the tick of each keep-alive SYN.
  struct CountingPeer : SimPeer {
    using SimPeer::SimPeer;
    const long* tick = nullptr;
    std::vector<long> syn_ticks;
    void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
      SimPeer::on_byte(byte, out);
      if (tick != nullptr && byte == SYN) syn_ticks.push_back(*tick);
    }
  } pager(false);
  virt_attach('1', &pager);

  long tick = 0;
  std::vector<long> expected;
  bool in_service = false;
  int stretch = 0;
  std::mt19937 random(7);
  const long day = 86400L * 182 / 10;
  for (; tick < day; ++tick) {
    if (random() % 20000 == 0) {
      KeyCode key = in_service ? (random() % 4 == 0 ? KEY_F6 : KEY_F3) : KEY_F5;
      // The ticks that pass while the operation holds the line.
      claim_link();
      virt_fire_ticks(1 + static_cast<int>(random() % 40));
      run({key});
      if (key == KEY_F5) in_service = true;
      if (key == KEY_F6) in_service = false;
      stretch = 0;  // the ticks during the operation lost the count
      continue;
    }
    virt_advance_us(TICK_US);
    pager.tick = &tick;
    virt_fire_ticks(1);
    pager.tick = nullptr;
    if (in_service && ++stretch == SYN_TICKS) {
      expected.push_back(tick);
      stretch = 0;
    }
  }
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(pager.syn_ticks, expected);
}

}  // namespace

namespace {

// The real tick thread, far faster than 18.2 Hz, against F3, F4 and F7 through
// the key loop with idle pauses between them in which keep-alives go out.
class ConcurrencyKeepAlive : public ProgramTest {};

// Whether any keep-alive byte lies inside one of the foreground exchanges. ends
// holds the line length at each pause between two operations.
bool tick_byte_inside_exchange(const std::vector<LineEvent>& line, const std::vector<size_t>& ends) {
  size_t begin = 0;
  for (size_t end : ends) {
    end = std::min(end, line.size());
    size_t first = end, last = end;
    for (size_t i = begin; i < end; ++i)
      if (line[i].to_pager && !line[i].from_tick) {
        if (first == end) first = i;
        last = i;
      }
    if (first < end) {
      size_t reply = last + 1;  // the pager's answer to the last foreground byte
      while (reply < end && line[reply].to_pager) ++reply;
      for (size_t i = first; i <= reply && i < end; ++i)
        if (line[i].from_tick) return true;
    }
    begin = end;
  }
  return false;
}

// A pager that takes real time over every byte, so that operations last long
// against the interval of the keep-alive.
struct SlowPeer : SimPeer {
  using SimPeer::SimPeer;
  void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    SimPeer::on_byte(byte, out);
  }
};

TEST_F(ConcurrencyKeepAlive, NoKeepAliveInsideAnExchange) {
  SlowPeer first(false), second(true);
  virt_attach('1', &first);
  virt_attach('2', &second);
  serial_init();
  saved_tick_vector = tick_install(keepalive_tick);
  virt_tick_thread_start(5);

  std::vector<size_t> ends[2];
  std::mt19937 random(11);
  const KeyCode operations[] = {KEY_F3, KEY_F4, KEY_F7, KEY_F3, KEY_F4};
  auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  int failures = 0;
  int operations_run = 0;
  virt_idle_hook = [&] {
    if (virt_row(21).rfind("Press any key", 0) == 0) ++failures;
    ends[0].push_back(virt_line('1').size());
    ends[1].push_back(virt_line('2').size());
    // Short pauses, and long ones that give the keep-alive its turn.
    int pause_ms = random() % 2 ? static_cast<int>(random() % 20) : 150 + static_cast<int>(random() % 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    if (std::chrono::steady_clock::now() > stop) {
      virt_key(KEY_ESC);
      return;
    }
    ++operations_run;
    virt_key(operations[random() % 5]);
  };
  virt_key(KEY_F5);
  main_loop();
  virt_tick_thread_stop();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_closed_port_writes(), 0);
  EXPECT_GT(operations_run, 10);
  EXPECT_GT(tick_bytes('1') + tick_bytes('2'), 0) << "no keep-alive went out at all";
  EXPECT_FALSE(tick_byte_inside_exchange(virt_line('1'), ends[0]));
  EXPECT_FALSE(tick_byte_inside_exchange(virt_line('2'), ends[1]));
}

}  // namespace
