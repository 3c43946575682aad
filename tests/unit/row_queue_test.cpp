#include <gtest/gtest.h>

#include "fleet/row_queue.h"

namespace {

TEST(RowQueue, HandsOutInPlanOrderAndAFailedRowGoesBackOnce) {
  RowQueue queue({4, 1, 7});
  EXPECT_EQ(queue.take(), 1u);
  EXPECT_EQ(queue.take(), 4u);
  EXPECT_TRUE(queue.failed(1));  // back, ahead of the rows after it
  EXPECT_EQ(queue.take(), 1u);
  queue.done(4);
  EXPECT_FALSE(queue.failed(1));  // the second failure leaves it
  EXPECT_EQ(queue.take(), 7u);
  EXPECT_FALSE(queue.take());
  EXPECT_FALSE(queue.finished());  // 7 is under way
  queue.done(7);
  EXPECT_TRUE(queue.finished());
  EXPECT_EQ(queue.done_count(), 2u);
  EXPECT_EQ(queue.failed_count(), 1u);
  EXPECT_EQ(queue.given_up(), std::set<size_t>{1});
}

TEST(RowQueue, OnlyARowUnderWayEnds) {
  RowQueue queue({0, 1});
  queue.done(1);  // not taken: nothing counts
  EXPECT_FALSE(queue.failed(0));
  EXPECT_EQ(queue.done_count(), 0u);
  EXPECT_EQ(queue.waiting(), 2u);
  EXPECT_EQ(queue.take(), 0u);
  queue.dropped(0);  // another program has it
  EXPECT_EQ(queue.take(), 1u);
  queue.done(1);
  EXPECT_TRUE(queue.finished());
  EXPECT_EQ(queue.done_count(), 1u);
}

}  // namespace
