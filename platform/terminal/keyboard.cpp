// The keyboard: bytes from the terminal are decoded into a queue of KeyCodes.
// Every wait flushes the screen first and then sleeps in poll(), bounded only
// by the lone-Esc wait of a sequence still incomplete. Two rules of the
// terminal's own sit between the decoder and the queue: Ctrl-L repaints, and
// while the terminal is too small to show the screen, keys that would act on
// it unseen are refused.
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "platform/keyboard_waits.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_io.h"

namespace {

KeyDecoder decoder;
bool esc_quits = false;  // the key loop waits for its next key: an Esc now would quit
bool queue_judged_unseen = false;  // the keys waiting since the screen went out of sight are judged
bool quit_unseen = false;  // Esc was taken behind the notice where it quits: the program is to end

// While the screen cannot be seen, a key that would act on it is refused with
// one beep. Ctrl-B still breaks off a wait for the pager, and Esc still quits
// where the key loop itself would take it. Each key is judged once, when it
// arrives (or when the screen goes out of sight with it waiting).
bool refused_unseen(KeyCode key) {
  if (!render_too_small()) return false;
  if (key_acts_unseen(key, esc_quits)) {
    if (key == KEY_ESC) quit_unseen = true;
    return false;
  }
  platform_bell();
  return true;
}

// An Esc taken behind the notice ends the program, as the notice says, even
// where one Esc is not enough on a screen that can be seen (the banner's key
// only ends the banner): every later wait where Esc quits gets one at once.
void repeat_quit_unseen() {
  if (!quit_unseen || !esc_quits || key_queue.size() > 0) return;
  key_queue.push(KEY_ESC);
}

// Ctrl-L is the terminal's, not the program's: it repaints the screen from
// the cell model.
void enqueue(const KeyCode* keys, int count) {
  bool lost = false;
  for (int i = 0; i < count; ++i) {
    if (keys[i] == KEY_CTRL_L) {
      terminal_resized();
      terminal_flush();
    } else if (refused_unseen(keys[i])) {
      continue;
    } else if (!key_queue.push(keys[i])) {
      lost = true;
    }
  }
  if (lost) lost_keys_bell();
}

// The keys typed ahead when the screen goes out of sight are judged as new ones.
void judge_waiting_keys() {
  if (!render_too_small()) {
    queue_judged_unseen = false;
    return;
  }
  if (queue_judged_unseen) return;
  queue_judged_unseen = true;
  key_queue.keep_if([](KeyCode key) { return !refused_unseen(key); });
}

}  // namespace

// Takes every byte the terminal has sent so far, then any sequence whose wait is over.
void keyboard_take() {
  if (keyboard_fd < 0) return;
  judge_waiting_keys();
  KeyCode keys[KEY_DECODE_MAX];
  for (;;) {
    pollfd p{keyboard_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    if (!(p.revents & POLLIN)) terminal_abort(SIGHUP);  // the terminal hung up
    uint8_t bytes[256];
    ssize_t n = read(keyboard_fd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) terminal_abort(SIGHUP);
    int64_t now = clock_ms();
    for (ssize_t i = 0; i < n; ++i) enqueue(keys, decode_byte(decoder, bytes[i], now, keys));
    if (n < static_cast<ssize_t>(sizeof bytes)) break;
  }
  enqueue(keys, decode_expire(decoder, clock_ms(), keys));
  repeat_quit_unseen();
}

// Sleeps no longer than a sequence still incomplete may wait for its rest.
void keyboard_sleep(const PortWaitFor* waits, int count, int timeout_ms) {
  int sequence = decode_wait_ms(decoder, clock_ms());
  if (sequence >= 0 && (timeout_ms < 0 || sequence < timeout_ms)) timeout_ms = sequence;
  wait_defers_termination(count > 0);
  wait_once(true, waits, count, timeout_ms);
  wait_defers_termination(false);
}

bool key_acts_unseen(KeyCode key, bool esc_quits_now) {
  return key == KEY_CTRL_B || (key == KEY_ESC && esc_quits_now);
}

void keyboard_setup(const DecoderSetup& setup) {
  decoder_reset(decoder, setup);
  key_queue.clear();
  quit_unseen = false;
}

void key_esc_quits(bool quits) {
  esc_quits = quits;
  render_esc_quits(quits);
}
