/*
 * Two workers on separate fibers append to one shared trace and suspend after each step, so the
 * order of the trace shows how control passes between them and the test's loop.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fiber.h"

namespace {

struct Worker {
  std::string* trace;
  char name;
  int steps;
  Fiber* seen = nullptr;
};

void work(void* context) {
  auto* w = static_cast<Worker*>(context);
  w->seen = Fiber::current();
  char deep[4096];  // the fiber's own stack holds its locals across the switches
  for (int i = 0; i < w->steps; ++i) {
    deep[i] = static_cast<char>('0' + i);
    *w->trace += w->name;
    *w->trace += deep[i];
    Fiber::suspend();
  }
}

TEST(Fiber, TakesTurnsAtItsWaitsAndEnds) {
  std::string trace;
  Worker a{&trace, 'a', 3}, b{&trace, 'b', 2};
  Fiber fa(work, &a), fb(work, &b);
  EXPECT_EQ(Fiber::current(), nullptr);
  while (!fa.finished() || !fb.finished()) {
    fa.resume();
    fb.resume();
    trace += '|';
  }
  // A worker returns only on the resume after its last step: b ends silently in round three, a in
  // round four, hence the bare '|' at the end.
  EXPECT_EQ(trace, "a0b0|a1b1|a2||");
  EXPECT_EQ(a.seen, &fa);
  EXPECT_EQ(b.seen, &fb);
  EXPECT_EQ(Fiber::current(), nullptr);
  fa.resume();  // finished: nothing runs
  EXPECT_EQ(trace, "a0b0|a1b1|a2||");
  Fiber::suspend();  // outside every fiber: nothing happens
}

}  // namespace
