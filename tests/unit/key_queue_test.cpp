#include "platform/key_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "platform/virtual/virtual_platform.h"

namespace {

std::vector<KeyCode> drain(KeyQueue& queue) {
  std::vector<KeyCode> keys;
  while (queue.size() > 0) keys.push_back(queue.pop());
  return keys;
}

// The keys go round the end of the buffer: order and the full mark hold there.
TEST(KeyQueue, KeepsOrderAndLimitAcrossTheBuffersEnd) {
  KeyQueue queue;
  EXPECT_EQ(queue.front(), KEY_NONE);
  for (int i = 0; i < KEY_QUEUE_SIZE - 3; ++i) ASSERT_TRUE(queue.push(KEY_SPACE));
  for (int i = 0; i < KEY_QUEUE_SIZE - 3; ++i) queue.pop();
  for (int i = 0; i < KEY_QUEUE_SIZE; ++i) ASSERT_TRUE(queue.push(static_cast<KeyCode>(i + 1)));
  EXPECT_FALSE(queue.push(KEY_ESC));  // full: the key is lost
  EXPECT_EQ(queue.size(), KEY_QUEUE_SIZE);
  EXPECT_EQ(queue.front(), 1);

  queue.keep_if([](KeyCode key) { return key % 2 == 0; });
  std::vector<KeyCode> expected;
  for (int i = 2; i <= KEY_QUEUE_SIZE; i += 2) expected.push_back(static_cast<KeyCode>(i));
  EXPECT_EQ(drain(queue), expected);
  EXPECT_EQ(queue.front(), KEY_NONE);
}

TEST(KeyQueue, LostKeysRingTheBellAtMostOncePerInterval) {
  virt_reset();
  struct Step {
    int after_ms;  // time passed since the step before
    int bells;     // rung in all so far
  };
  const Step steps[] = {{0, 1}, {0, 1}, {LOST_KEY_BELL_MS - 1, 1}, {1, 2}, {LOST_KEY_BELL_MS * 3, 3}};
  for (const Step& s : steps) {
    delay_ms(s.after_ms);
    lost_keys_bell();
    EXPECT_EQ(virt_bells(), s.bells) << "at " << clock_ms() << " ms";
  }
}

}  // namespace
