// A key that no link's cancel check takes, waiting while a LinkLoop runs: the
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

}  // namespace
