// The LinkLoop's waits. A key that no link's cancel check takes, waiting while a LinkLoop runs: the
// loop sleeps on to its links' own time-outs, as it would without the key,
// instead of waking for it at once again and again.
#include <gtest/gtest.h>

#include <unistd.h>

#include "link/link.h"
#include "link/link_task.h"
#include "operations/session.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/support/fixture.h"
#include "tests/support/sim_peer.h"

namespace {

class LinkLoopKeys : public ProgramTest {};

TEST_F(LinkLoopKeys, AKeyNoLinkTakesDoesNotWakeTheLoopAgain) {
  // In a child of its own: a loop that wakes for the key again never lets
  // the virtual clock move on, and the alarm ends it.
  EXPECT_EXIT(
      {
        alarm(10);
        SimPeer silent;  // in operation mode and never asked: it says nothing
        virt_attach_device("virtual silent pager", &silent);
        Session session;
        session_start(session, "virtual silent pager", nullptr);  // no check: nothing takes keys
        virt_key('x');
        uint8_t byte = 0;
        LinkTask<ResultCode> task = steps::serial_receive(session.link, &byte, 3);
        LinkLoop loop;
        loop.add(session.link, task);
        uint64_t start = virt_now_us();
        loop.run();
        bool timed_out = task.result() == ResultCode::data_timeout;
        bool took_its_time = virt_now_us() - start >= 2'000'000;
        bool key_kept = key_peek() == 'x';
        session_stop(session);
        _exit(timed_out && took_its_time && key_kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

LinkTask<ResultCode> paused(Link& link, int milliseconds, uint64_t& ended_us) {
  co_await link_pause(link, milliseconds);
  ended_us = virt_now_us();
  co_return ResultCode::ok;
}

// A pause lasts its time: the loop waking for another link, with a byte
// waiting on the pausing link's own port, does not end it.
TEST_F(LinkLoopKeys, APauseIsNotShortenedByAByte) {
  SimPeer first, second;
  virt_attach('1', &first);
  virt_attach('2', &second);
  Session pausing, receiving;
  session_start(pausing, "virtual COM1", nullptr);
  session_start(receiving, "virtual COM2", nullptr);
  const uint64_t start = virt_now_us();
  virt_inject('1', 0x33, 50000);
  virt_inject('2', 0x44, 100000);
  uint64_t ended_us = 0;
  uint8_t byte = 0;
  LinkTask<ResultCode> pause = paused(pausing.link, 1000, ended_us);
  LinkTask<ResultCode> receive = steps::serial_receive(receiving.link, &byte, 3);
  LinkLoop loop;
  loop.add(pausing.link, pause);
  loop.add(receiving.link, receive);
  loop.run();
  EXPECT_EQ(receive.result(), ResultCode::ok);
  EXPECT_EQ(byte, 0x44);
  EXPECT_EQ(ended_us - start, 1000000u);
  session_stop(pausing);
  session_stop(receiving);
}

}  // namespace
