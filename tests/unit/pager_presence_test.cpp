// Finding a pager plugged into an idle line, on a clock of the test's own.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "link/pager_presence.h"

namespace {

using Event = PagerPresence::Event;

// Runs the probing for ms milliseconds; answer(t) is the byte the line gives
// back to a probe sent at t (0: none) and when, after it. Returns the events in order.
struct Line {
  PagerPresence presence;
  int64_t now = 0;
  int probes = 0;
  std::string events;

  void run(int64_t ms, uint8_t answer, int64_t after_ms = 20) {
    int64_t end = now + ms, answer_at = -1;
    while (now < end) {
      if (presence.probe_due(now)) {
        presence.probe_sent(now);
        ++probes;
        answer_at = answer ? now + after_ms : -1;
      }
      int64_t next = presence.deadline_ms();
      if (answer_at >= 0 && answer_at < next) next = answer_at;
      now = next > end ? end : next;
      if (answer_at >= 0 && now == answer_at) {
        note(presence.received(answer, now));
        answer_at = -1;
      }
      note(presence.elapsed(now));
    }
  }
  void note(Event e) { events += e == Event::arrived ? "+" : e == Event::gone ? "-" : ""; }
};

TEST(PagerPresence, AtMostTwoProbesASecond) {
  Line line;
  line.run(10000, 0);
  EXPECT_EQ(line.probes, 20);
  EXPECT_EQ(line.events, "");
}

TEST(PagerPresence, APagerAnsweringFromTheStartIsNewlyPlugged) {
  for (uint8_t answer : {uint8_t{0x16}, uint8_t{'G'}}) {
    Line line;
    line.run(2000, answer);
    EXPECT_EQ(line.events, "+") << int(answer);  // once, however often it answers
    EXPECT_TRUE(line.presence.present());
  }
}

TEST(PagerPresence, UnpluggedAfterTwoUnansweredProbesThenANewOne) {
  Line line;
  line.run(1000, 'G');
  line.presence.expect_unplug(line.now);  // its row is done
  line.run(600, 0);                       // one probe unanswered: still there
  EXPECT_EQ(line.events, "+");
  line.run(200, 'G');
  line.run(1000, 0);  // two in a row
  EXPECT_EQ(line.events, "+-");
  line.run(1000, 0x16);
  EXPECT_EQ(line.events, "+-+");
}

// Only misses in a row count: an answer between two starts the count again.
TEST(PagerPresence, AnAnswerBetweenMissesStartsTheCountAgain) {
  PagerPresence presence;
  int64_t now = 0;
  // One probe, answered (0: not), then its time over; the event of each.
  auto probe = [&](uint8_t answer) {
    EXPECT_TRUE(presence.probe_due(now));
    presence.probe_sent(now);
    Event e = answer ? presence.received(answer, now + 20) : Event::none;
    now += PagerPresence::ANSWER_MS;
    Event late = presence.elapsed(now);
    now += PagerPresence::PROBE_PERIOD_MS - PagerPresence::ANSWER_MS;
    return e != Event::none ? e : late;
  };
  const struct {
    uint8_t answer;
    Event event;
    bool present;
  } steps[] = {
      {'G', Event::arrived, true}, {0, Event::none, true}, {'G', Event::none, true},
      {0, Event::none, true},      {0, Event::gone, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(probe(steps[i].answer), steps[i].event) << "probe " << i;
    EXPECT_EQ(presence.present(), steps[i].present) << "probe " << i;
  }
}

TEST(PagerPresence, ALeftPagerNeverCountsTwice) {
  Line line;
  line.run(1000, 'G');
  line.presence.expect_unplug(line.now);
  line.run(60000, 'G');
  EXPECT_EQ(line.events, "+");
}

TEST(PagerPresence, ALateOrWrongAnswerAnswersNothing) {
  Line late;
  late.run(5000, 'G', PagerPresence::ANSWER_MS + 1);
  EXPECT_EQ(late.events, "");
  Line noise;
  noise.run(5000, 0x15);
  EXPECT_EQ(noise.events, "");
  Line in_time;
  in_time.run(5000, 'G', PagerPresence::ANSWER_MS);
  EXPECT_EQ(in_time.events, "+");
}

}  // namespace
