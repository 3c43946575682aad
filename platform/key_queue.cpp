/*
 * Implements the typed-ahead keys as a ring buffer, and limits how often their loss rings the
 * bell.
 */
#include "platform/key_queue.h"

#include <climits>
#include <cstdint>

#include "platform/platform.h"
#include "platform/screen.h"

namespace {
int64_t last_lost_key_bell = INT64_MIN;
}  // namespace

KeyCode KeyQueue::pop() {
  KeyCode key = keys_[first_];
  first_ = (first_ + 1) % KEY_QUEUE_SIZE;
  --count_;
  return key;
}

bool KeyQueue::push(KeyCode key) {
  if (count_ == KEY_QUEUE_SIZE) return false;
  // Wraps round: with first_ 62 and count_ 3 the key goes into slot 1.
  keys_[(first_ + count_++) % KEY_QUEUE_SIZE] = key;
  return true;
}

void lost_keys_bell() {
  int64_t now = clock_ms();
  if (last_lost_key_bell != INT64_MIN && now - last_lost_key_bell < LOST_KEY_BELL_MS) return;
  last_lost_key_bell = now;
  platform_bell();
}
