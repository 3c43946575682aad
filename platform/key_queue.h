// The keys typed ahead, kept as a PC keeps them: at most KEY_QUEUE_SIZE, the
// oldest first. A key that finds the queue full is lost, and the bell rings
// for it as for a key typed into a PC's full keyboard buffer.
#pragma once

#include "platform/keycodes.h"

constexpr int KEY_QUEUE_SIZE = 64;

class KeyQueue {
 public:
  int size() const { return count_; }
  // The oldest key, not removed; KEY_NONE when there is none.
  KeyCode front() const { return count_ ? keys_[first_] : KEY_NONE; }
  // Removes the oldest key and returns it; the queue must not be empty.
  KeyCode pop();
  // Adds key; false when the queue is full and the key is lost.
  bool push(KeyCode key);
  void clear() { first_ = count_ = 0; }
  // Keeps only the keys keep(key) is true for, in their order.
  template <class Keep>
  void keep_if(Keep keep) {
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
      KeyCode key = keys_[(first_ + i) % KEY_QUEUE_SIZE];
      if (keep(key)) keys_[(first_ + kept++) % KEY_QUEUE_SIZE] = key;
    }
    count_ = kept;
  }

 private:
  KeyCode keys_[KEY_QUEUE_SIZE] = {};
  int first_ = 0;
  int count_ = 0;
};

// Rings the bell for keys just lost to a full queue: a paste that loses
// thousands rings it once every LOST_KEY_BELL_MS.
constexpr int LOST_KEY_BELL_MS = 50;
void lost_keys_bell();
