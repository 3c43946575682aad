// The keyboard: bytes from the terminal are decoded into a queue of KeyCodes.
// Every wait flushes the screen first and then sleeps in poll(), bounded only
// by the lone-Esc wait of a sequence still incomplete. Two rules of the
// terminal's own sit between the decoder and the queue: Ctrl-L repaints, and
// while the terminal is too small to show the screen, keys that would act on
// it unseen are refused (platform/unseen_keys.h).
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
#include "platform/unseen_keys.h"

namespace {

KeyDecoder decoder;

// Ctrl-L is the terminal's, not the program's: it repaints the screen from
// the cell model.
void enqueue(const KeyCode* keys, int count) {
  bool lost = false;
  for (int i = 0; i < count; ++i) {
    if (keys[i] == KEY_CTRL_L) {
      terminal_resized();
      terminal_flush();
    } else if (!unseen_key_admitted(keys[i], render_too_small())) {
      continue;
    } else if (!key_queue.push(keys[i])) {
      lost = true;
    }
  }
  if (lost) lost_keys_bell();
}

}  // namespace

// Takes every byte the terminal has sent so far, then any sequence whose wait is over.
void keyboard_take() {
  if (keyboard_fd < 0) return;
  unseen_keys_judge_waiting(render_too_small());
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
  unseen_keys_repeat_quit();
}

// Sleeps no longer than a sequence still incomplete may wait for its rest.
void keyboard_sleep(const PortWaitFor* waits, int count, int timeout_ms) {
  int sequence = decode_wait_ms(decoder, clock_ms());
  if (sequence >= 0 && (timeout_ms < 0 || sequence < timeout_ms)) timeout_ms = sequence;
  wait_defers_termination(count > 0);
  wait_once(true, waits, count, timeout_ms);
  wait_defers_termination(false);
}

void keyboard_setup(const DecoderSetup& setup) {
  decoder_reset(decoder, setup);
  key_queue.clear();
  unseen_keys_reset();
}

void key_esc_quits(bool quits) {
  unseen_keys_set_esc_quits(quits);
  render_esc_quits(quits);
}
