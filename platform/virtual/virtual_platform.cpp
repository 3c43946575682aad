#include "platform/virtual/virtual_platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/screen.h"
#include "platform/us_keyboard.h"

std::function<void()> virt_idle_hook;

namespace {

struct TimedKey {
  uint64_t at_us;
  KeyCode key;
};

struct TimedByte {
  uint64_t at_us;
  uint8_t byte;
};

struct VirtualPort {
  VirtualPeer* peer = nullptr;
  bool open = false;
  bool broken = false;
  int opens = 0;
  std::deque<TimedByte> rx;
  uint64_t rx_line_free_us = 0;  // when the peer-to-program direction is next free
  std::vector<LineEvent> line;
};

// Everything the tick thread may touch is guarded by state_mutex.
std::recursive_mutex state_mutex;
uint64_t now_us = 0;
std::deque<KeyCode> keys;
std::vector<TimedKey> timed_keys;
std::vector<VirtualTone> tones;
int bells = 0;
bool numlock = false;
uint64_t tone_start_us = 0;
int tone_hertz = 0;
VirtualPort ports[2];
int active_port = -1;
uint64_t line_time_us = 0;
int closed_writes = 0;

TickHandler tick_handler = nullptr;
std::atomic<int> chained_ticks{0};
thread_local bool in_tick = false;
std::thread tick_thread;
std::atomic<bool> tick_thread_run{false};

void previous_tick_handler() { ++chained_ticks; }

int port_index(char digit) { return digit == '2' ? 1 : 0; }

void release_keys() {
  std::stable_sort(timed_keys.begin(), timed_keys.end(),
                   [](const TimedKey& a, const TimedKey& b) { return a.at_us < b.at_us; });
  while (!timed_keys.empty() && timed_keys.front().at_us <= now_us) {
    keys.push_back(timed_keys.front().key);
    timed_keys.erase(timed_keys.begin());
  }
}

void advance_to(uint64_t t) {
  if (t > now_us) now_us = t;
  release_keys();
}

// Waits for a key on the script: the next timed key, or whatever the idle hook adds.
void need_key() {
  std::unique_lock<std::recursive_mutex> hold(state_mutex);
  release_keys();
  if (!keys.empty()) return;
  if (!timed_keys.empty()) {
    advance_to(timed_keys.front().at_us);
    return;
  }
  hold.unlock();
  if (virt_idle_hook) virt_idle_hook();
  hold.lock();
  release_keys();
  if (keys.empty()) throw VirtualHalt{};
}

bool byte_waiting(const VirtualPort& p) { return !p.rx.empty() && p.rx.front().at_us <= now_us; }

VirtualPort* current_port() { return active_port < 0 ? nullptr : &ports[active_port]; }

}  // namespace

// ---- Test controls ------------------------------------------------------------
void virt_reset() {
  virt_tick_thread_stop();
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  screen_reset();
  now_us = 0;
  keys.clear();
  timed_keys.clear();
  tones.clear();
  bells = 0;
  numlock = false;
  tone_hertz = 0;
  for (auto& p : ports) p = VirtualPort{};
  active_port = -1;
  line_time_us = 0;
  closed_writes = 0;
  tick_handler = nullptr;
  chained_ticks = 0;
  virt_idle_hook = nullptr;
}

void virt_keys(std::initializer_list<KeyCode> list) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  for (KeyCode k : list) keys.push_back(k);
}

void virt_key(KeyCode key) { virt_keys({key}); }

void virt_key_at(KeyCode key, uint64_t at_us) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  timed_keys.push_back({at_us, key});
  release_keys();
}

void virt_text(const char* text) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  for (; *text; ++text) keys.push_back(main_key_code(static_cast<uint8_t>(*text)));
}

size_t virt_keys_waiting() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  return keys.size();
}

uint64_t virt_now_us() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  return now_us;
}

void virt_advance_us(uint64_t us) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  advance_to(now_us + us);
}

const std::vector<VirtualTone>& virt_tones() { return tones; }

int virt_beeps() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  return static_cast<int>(std::count_if(tones.begin(), tones.end(), [](const VirtualTone& t) { return t.hertz == 1000; }));
}

int virt_bells() { return bells; }
bool virt_numlock() { return numlock; }

std::string virt_row(int row) { return virt_text_at(1, row, SCREEN_COLUMNS); }

std::string virt_text_at(int column, int row, int length) {
  std::string s;
  for (int c = column; c < column + length && c <= SCREEN_COLUMNS; ++c)
    s += static_cast<char>(screen_cells[row - 1][c - 1].ch);
  return s;
}

int virt_attr(int column, int row) { return screen_cells[row - 1][column - 1].attr; }
int virt_cursor_column() { return screen_column; }
int virt_cursor_row() { return screen_row; }
int virt_cursor_shape() { return screen_shape; }

void virt_fire_ticks(int count) {
  for (int i = 0; i < count; ++i) {
    TickHandler h;
    {
      std::lock_guard<std::recursive_mutex> hold(state_mutex);
      h = tick_handler;
    }
    if (!h) return;
    in_tick = true;
    h();
    in_tick = false;
  }
}

void virt_tick_thread_start(int period_us) {
  virt_tick_thread_stop();
  tick_thread_run = true;
  tick_thread = std::thread([period_us] {
    while (tick_thread_run) {
      virt_fire_ticks(1);
      std::this_thread::sleep_for(std::chrono::microseconds(period_us));
    }
  });
}

void virt_tick_thread_stop() {
  tick_thread_run = false;
  if (tick_thread.joinable()) tick_thread.join();
}

int virt_chained_ticks() { return chained_ticks; }

TickHandler virt_tick_handler() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  return tick_handler;
}

void virt_attach(char digit, VirtualPeer* peer) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  ports[port_index(digit)].peer = peer;
}

void virt_set_line_time_us(uint64_t us) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  line_time_us = us;
}

void virt_port_fault(char digit, bool broken) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  ports[port_index(digit)].broken = broken;
}

void virt_inject(char digit, uint8_t byte, uint64_t delay_us) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  VirtualPort& p = ports[port_index(digit)];
  uint64_t at = std::max(now_us + delay_us, p.rx_line_free_us) + line_time_us;
  p.rx_line_free_us = at;
  p.rx.push_back({at, byte});
  p.line.push_back({at, false, byte, false});
}

std::vector<LineEvent> virt_line(char digit) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  return ports[port_index(digit)].line;
}

void virt_clear_line() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  for (auto& p : ports) p.line.clear();
}

int virt_closed_port_writes() { return closed_writes; }

int virt_port_opens(char digit) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  return ports[port_index(digit)].opens;
}

// ---- Platform operations -----------------------------------------------------
void platform_bell() { ++bells; }

KeyCode key_peek() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  release_keys();
  return keys.empty() ? KEY_NONE : keys.front();
}

KeyCode key_read() {
  need_key();
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  KeyCode k = keys.front();
  keys.pop_front();
  return k;
}

int key_wait() { return key_char(key_read()); }

int key_echo() {
  uint8_t c = static_cast<uint8_t>(key_wait());
  screen_write(&c, 1, false, true, false);
  return c;
}

void key_idle() { need_key(); }

void numlock_on() { numlock = true; }

void tone_on(int hertz) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  tone_hertz = hertz;
  tone_start_us = now_us;
}

void tone_off() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  if (tone_hertz) tones.push_back({tone_hertz, tone_start_us, now_us - tone_start_us});
  tone_hertz = 0;
}

void delay_ms(int milliseconds) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  if (milliseconds > 0) advance_to(now_us + static_cast<uint64_t>(milliseconds) * 1000);
}

long clock_seconds() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  return static_cast<long>(now_us / 1000000);
}

int64_t clock_ms() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  return static_cast<int64_t>(now_us / 1000);
}

TickHandler tick_install(TickHandler handler) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  TickHandler previous = tick_handler ? tick_handler : previous_tick_handler;
  tick_handler = handler;
  return previous;
}

void tick_restore(TickHandler previous) {
  {
    std::lock_guard<std::recursive_mutex> hold(state_mutex);
    tick_handler = previous;
  }
}

bool port_open(char digit, char* reason, size_t reason_size) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  VirtualPort& p = ports[port_index(digit)];
  active_port = port_index(digit);
  if (!p.peer || p.broken) {
    std::snprintf(reason, reason_size, "%s: %s", port_device(digit),
                  p.peer ? "Input/output error" : "No such file or directory");
    p.open = false;
    return false;
  }
  p.open = true;
  ++p.opens;
  p.rx.clear();
  return true;
}

const char* port_device(char digit) { return digit == '2' ? "virtual COM2" : "virtual COM1"; }

void port_close() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  if (VirtualPort* p = current_port()) p->open = false;
}

bool port_is_open() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  VirtualPort* p = current_port();
  return p && p->open;
}

bool port_write(uint8_t byte) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  VirtualPort* p = current_port();
  if (!p || !p->open) {
    ++closed_writes;
    return false;
  }
  if (p->broken) return false;
  uint64_t sent_at = now_us + line_time_us;
  p->line.push_back({now_us, true, byte, in_tick});
  std::vector<PeerReply> replies;
  p->peer->on_byte(byte, replies);
  for (const PeerReply& r : replies) {
    uint64_t at = std::max(sent_at + r.delay_us, p->rx_line_free_us) + line_time_us;
    p->rx_line_free_us = at;
    p->rx.push_back({at, r.byte});
    p->line.push_back({at, false, r.byte, false});
  }
  return true;
}

bool port_ready() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  VirtualPort* p = current_port();
  return p && p->open && !p->broken && byte_waiting(*p);
}

int port_read(uint8_t* byte) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  VirtualPort* p = current_port();
  if (!p || !p->open || p->broken) return -1;
  if (!byte_waiting(*p)) return 0;
  *byte = p->rx.front().byte;
  p->rx.pop_front();
  return 1;
}

void port_discard_input() {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  if (VirtualPort* p = current_port())
    while (byte_waiting(*p)) p->rx.pop_front();
}

void wait_port_or_key(int timeout_ms) {
  std::lock_guard<std::recursive_mutex> hold(state_mutex);
  release_keys();
  VirtualPort* p = current_port();
  if (!keys.empty() || (p && p->open && byte_waiting(*p))) return;
  uint64_t until = now_us + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms) * 1000;
  if (p && p->open && !p->rx.empty()) until = std::min(until, p->rx.front().at_us);
  if (!timed_keys.empty()) until = std::min(until, timed_keys.front().at_us);
  advance_to(until);
}
