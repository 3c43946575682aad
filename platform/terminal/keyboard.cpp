// The keyboard: bytes from the terminal are decoded into a queue of KeyCodes.
// Every wait flushes the screen first and then sleeps in poll(), bounded only
// by the lone-Esc wait of a sequence still incomplete.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_io.h"

namespace {

constexpr int QUEUE_SIZE = 64;

KeyDecoder decoder;
KeyCode queue[QUEUE_SIZE];
int queue_first = 0;
int queue_count = 0;

// A key that finds the queue full is lost, and the bell rings for it, as for
// a key typed into a PC's full keyboard buffer; a paste that loses thousands
// rings it once every LOST_KEY_BELL_MS.
constexpr int64_t LOST_KEY_BELL_MS = 50;
int64_t last_lost_key_bell = INT64_MIN;

void enqueue(const KeyCode* keys, int count) {
  int i = 0;
  for (; i < count && queue_count < QUEUE_SIZE; ++i) queue[(queue_first + queue_count++) % QUEUE_SIZE] = keys[i];
  if (i == count) return;
  int64_t now = clock_ms();
  if (last_lost_key_bell != INT64_MIN && now - last_lost_key_bell < LOST_KEY_BELL_MS) return;
  last_lost_key_bell = now;
  platform_bell();
}

// Takes every byte the terminal has sent so far, then any sequence whose wait is over.
void read_keyboard() {
  if (keyboard_fd < 0) return;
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
}

int sequence_wait_ms() { return decode_wait_ms(decoder, clock_ms()); }

}  // namespace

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
