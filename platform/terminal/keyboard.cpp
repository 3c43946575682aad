// The keyboard: bytes from the terminal are decoded into a queue of KeyCodes.
// Every wait flushes the screen first and then sleeps in poll(), bounded only
// by the lone-Esc wait of a sequence still incomplete. Two rules of the
// terminal's own sit between the decoder and the queue: Ctrl-L repaints, and
// while the terminal is too small to show the screen, keys that would act on
// it unseen are refused.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_io.h"

namespace {

constexpr int QUEUE_SIZE = 64;

KeyDecoder decoder;
KeyCode queue[QUEUE_SIZE];
int queue_first = 0;
int queue_count = 0;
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
  if (!quit_unseen || !esc_quits || queue_count > 0) return;
  queue_first = 0;
  queue[0] = KEY_ESC;
  queue_count = 1;
}

// A key that finds the queue full is lost, and the bell rings for it, as for
// a key typed into a PC's full keyboard buffer; a paste that loses thousands
// rings it once every LOST_KEY_BELL_MS. Ctrl-L is the terminal's, not the
// program's: it repaints the screen from the cell model.
constexpr int64_t LOST_KEY_BELL_MS = 50;
int64_t last_lost_key_bell = INT64_MIN;

void enqueue(const KeyCode* keys, int count) {
  bool lost = false;
  for (int i = 0; i < count; ++i) {
    if (keys[i] == KEY_CTRL_L) {
      terminal_resized();
      terminal_flush();
    } else if (refused_unseen(keys[i])) {
      continue;
    } else if (queue_count < QUEUE_SIZE) {
      queue[(queue_first + queue_count++) % QUEUE_SIZE] = keys[i];
    } else {
      lost = true;
    }
  }
  if (!lost) return;
  int64_t now = clock_ms();
  if (last_lost_key_bell != INT64_MIN && now - last_lost_key_bell < LOST_KEY_BELL_MS) return;
  last_lost_key_bell = now;
  platform_bell();
}

// The keys typed ahead when the screen goes out of sight are judged as new ones.
void judge_waiting_keys() {
  if (!render_too_small()) {
    queue_judged_unseen = false;
    return;
  }
  if (queue_judged_unseen) return;
  queue_judged_unseen = true;
  int kept = 0;
  for (int i = 0; i < queue_count; ++i) {
    KeyCode key = queue[(queue_first + i) % QUEUE_SIZE];
    if (!refused_unseen(key)) queue[(queue_first + kept++) % QUEUE_SIZE] = key;
  }
  queue_count = kept;
}

// Takes every byte the terminal has sent so far, then any sequence whose wait is over.
void read_keyboard() {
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

int sequence_wait_ms() { return decode_wait_ms(decoder, clock_ms()); }

}  // namespace

bool key_acts_unseen(KeyCode key, bool esc_quits_now) {
  return key == KEY_CTRL_B || (key == KEY_ESC && esc_quits_now);
}

void keyboard_setup(const DecoderSetup& setup) {
  decoder_reset(decoder, setup);
  queue_first = queue_count = 0;
  quit_unseen = false;
}

void key_esc_quits(bool quits) { esc_quits = quits; }

KeyCode key_peek() {
  read_keyboard();
  return queue_count ? queue[queue_first] : KEY_NONE;
}

void key_idle() {
  prepare_wait();
  for (read_keyboard(); queue_count == 0; read_keyboard()) wait_once(true, 0, sequence_wait_ms());
}

KeyCode key_read() {
  key_idle();
  KeyCode key = queue[queue_first];
  queue_first = (queue_first + 1) % QUEUE_SIZE;
  --queue_count;
  return key;
}

int key_wait() { return key_char(key_read()); }

int key_echo() {
  uint8_t c = static_cast<uint8_t>(key_wait());
  screen_write(&c, 1, false, true, false);
  return c;
}

void wait_port_or_key(int timeout_ms, bool for_room) {
  prepare_wait();
  int64_t until = clock_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    read_keyboard();
    if (queue_count || (for_room ? port_has_room() : port_ready())) return;
    int64_t left = until - clock_ms();
    if (left <= 0) return;
    int sequence = sequence_wait_ms();
    if (sequence >= 0 && sequence < left) left = sequence;
    wait_once(true, for_room ? POLLOUT : POLLIN, static_cast<int>(left));
  }
}
