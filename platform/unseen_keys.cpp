#include "platform/unseen_keys.h"

#include "platform/keyboard_waits.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace {

bool esc_quits = false;            // the key loop waits for its next key: an Esc now would quit
bool queue_judged_unseen = false;  // the keys waiting since the screen went out of sight are judged
bool quit_unseen = false;          // Esc was taken behind the notice where it quits: the program is to end

bool key_acts_unseen(KeyCode key) { return key == KEY_CTRL_B || (key == KEY_ESC && esc_quits); }

}  // namespace

bool unseen_key_admitted(KeyCode key, bool unseen) {
  if (!unseen) return true;
  if (key_acts_unseen(key)) {
    if (key == KEY_ESC) quit_unseen = true;
    return true;
  }
  platform_bell();
  return false;
}

void unseen_keys_judge_waiting(bool unseen) {
  if (!unseen) {
    queue_judged_unseen = false;
    return;
  }
  if (queue_judged_unseen) return;
  queue_judged_unseen = true;
  key_queue.keep_if([](KeyCode key) { return unseen_key_admitted(key, true); });
}

void unseen_keys_repeat_quit() {
  if (!quit_unseen || !esc_quits || key_queue.size() > 0) return;
  key_queue.push(KEY_ESC);
}

void unseen_keys_reset() { quit_unseen = false; }

void unseen_keys_set_esc_quits(bool quits) { esc_quits = quits; }

bool unseen_keys_esc_quits() { return esc_quits; }
