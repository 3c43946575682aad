/*
 * Answers the program's waits for a key from the virtual platform's idle hook, recording the
 * screen first.
 */
#include "tests/support/key_waits.h"

#include <deque>
#include <memory>

#include "platform/virtual/virtual_platform.h"

std::vector<KeyWait> key_waits;

void answer_key_waits(std::vector<KeyCode> answers) {
  key_waits.clear();
  // The hook outlives this call, so it shares ownership of the queue.
  auto left = std::make_shared<std::deque<KeyCode>>(answers.begin(), answers.end());
  virt_idle_hook = [left] {
    KeyWait w{{virt_row(19), virt_row(20), virt_row(21)}, virt_beeps(), virt_now_us(), virt_cursor_shape()};
    key_waits.push_back(w);
    // The 201st wait is still recorded but gets no key.
    if (key_waits.size() > 200) return;  // a runaway program: the wait throws VirtualHalt
    KeyCode k = KEY_ESC;
    if (!left->empty()) {
      k = left->front();
      left->pop_front();
    }
    virt_key(k);
  };
}

// text may hold at most 76 characters, or the unsigned count wraps.
std::string message_row(const std::string& text) { return text + std::string(76 - text.size(), ' '); }

std::string message_part(const std::string& row) { return row.substr(0, 76); }
