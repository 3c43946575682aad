#include "platform/virtual/virtual_platform.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "platform/screen.h"

std::function<void()> virt_idle_hook;

namespace {

int resumptions = 0;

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
  uint64_t stalled_until_us = 0;  // until then the device takes no byte: every write finds no room
  int opens = 0;
  std::deque<TimedByte> rx;
  uint64_t rx_line_free_us = 0;  // when the peer-to-program direction is next free
  std::vector<LineEvent> line;
};

uint64_t now_us = 0;
std::deque<KeyCode> keys;
std::vector<TimedKey> timed_keys;
std::vector<VirtualTone> tones;
int bells = 0;
bool numlock = false;
bool esc_quits = false;
uint64_t tone_start_us = 0;
int tone_hertz = 0;
VirtualPort ports[2];
int active_port = -1;
uint64_t line_time_us = 0;
int closed_writes = 0;

WaitHandler wait_handler = nullptr;
bool in_handler = false;  // the wait handler is running: what it sends is marked as such
int handler_runs = 0;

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

bool byte_waiting(const VirtualPort& p) { return !p.rx.empty() && p.rx.front().at_us <= now_us; }

VirtualPort* current_port() { return active_port < 0 ? nullptr : &ports[active_port]; }

// Runs the wait handler at the current time; the moment it next wants to run
// (UINT64_MAX: never), brought forward to the next byte's arrival when it asks for bytes.
uint64_t run_wait_handler() {
  if (!wait_handler) return UINT64_MAX;
  in_handler = true;
  ++handler_runs;
  Wakeup next = wait_handler(static_cast<int64_t>(now_us / 1000));
  in_handler = false;
  uint64_t at = next.at_ms < 0 ? UINT64_MAX : static_cast<uint64_t>(next.at_ms) * 1000;
  VirtualPort* p = current_port();
  if (next.port_byte && p && p->open && !p->rx.empty()) at = std::min(at, p->rx.front().at_us);
  return std::max(at, now_us);
}

// Waits for a key on the script: the next timed key, or whatever the idle hook
// adds; until then the virtual clock runs through the wait handler's wake-ups.
// The handler runs first at each step, so that what is due at the moment a
// key comes is done before the key is seen.
void need_key() {
  for (;;) {
    release_keys();
    uint64_t wake = run_wait_handler();
    release_keys();
    if (!keys.empty()) return;
    if (!timed_keys.empty()) {
      advance_to(std::min(wake, timed_keys.front().at_us));
      continue;
    }
    if (virt_idle_hook) virt_idle_hook();
    release_keys();
    if (keys.empty() && timed_keys.empty()) throw VirtualHalt{};
  }
}

}  // namespace

// ---- Test controls ------------------------------------------------------------
void virt_reset() {
  screen_reset();
  now_us = 0;
  keys.clear();
  timed_keys.clear();
  tones.clear();
  bells = 0;
  numlock = false;
  esc_quits = false;
  tone_hertz = 0;
  for (auto& p : ports) p = VirtualPort{};
  active_port = -1;
  line_time_us = 0;
  closed_writes = 0;
  wait_handler = nullptr;
  handler_runs = 0;
  virt_idle_hook = nullptr;
  resumptions = 0;
}

void virt_keys(std::initializer_list<KeyCode> list) {
  for (KeyCode k : list) keys.push_back(k);
}

void virt_key(KeyCode key) { virt_keys({key}); }

void virt_key_at(KeyCode key, uint64_t at_us) {
  timed_keys.push_back({at_us, key});
  release_keys();
}

size_t virt_keys_waiting() {
  return keys.size();
}

uint64_t virt_now_us() {
  return now_us;
}

void virt_advance_us(uint64_t us) {
  advance_to(now_us + us);
}

void virt_stop_us(uint64_t us) {
  advance_to(now_us + us);
  ++resumptions;
}

int clock_resumptions() { return resumptions; }

const std::vector<VirtualTone>& virt_tones() { return tones; }

int virt_beeps() {
  return static_cast<int>(std::count_if(tones.begin(), tones.end(), [](const VirtualTone& t) { return t.hertz == 1000; }));
}

int virt_bells() { return bells; }
bool virt_numlock() { return numlock; }
bool virt_esc_quits() { return esc_quits; }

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

int virt_wait_handler_runs() { return handler_runs; }

WaitHandler virt_wait_handler() { return wait_handler; }

void virt_attach(char digit, VirtualPeer* peer) {
  ports[port_index(digit)].peer = peer;
}

void virt_set_line_time_us(uint64_t us) {
  line_time_us = us;
}

void virt_port_fault(char digit, bool broken) {
  ports[port_index(digit)].broken = broken;
}

void virt_port_stall(char digit, uint64_t until_us) { ports[port_index(digit)].stalled_until_us = until_us; }

void virt_inject(char digit, uint8_t byte, uint64_t delay_us) {
  VirtualPort& p = ports[port_index(digit)];
  uint64_t at = std::max(now_us + delay_us, p.rx_line_free_us) + line_time_us;
  p.rx_line_free_us = at;
  p.rx.push_back({at, byte});
  p.line.push_back({at, false, byte, false});
}

std::vector<LineEvent> virt_line(char digit) {
  return ports[port_index(digit)].line;
}

void virt_clear_line() {
  for (auto& p : ports) p.line.clear();
}

int virt_closed_port_writes() { return closed_writes; }

int virt_port_opens(char digit) {
  return ports[port_index(digit)].opens;
}

// ---- Platform operations -----------------------------------------------------
void platform_bell() { ++bells; }

KeyCode key_peek() {
  release_keys();
  return keys.empty() ? KEY_NONE : keys.front();
}

KeyCode key_read() {
  need_key();
  KeyCode k = keys.front();
  keys.pop_front();
  return k;
}

void key_idle() { need_key(); }

void numlock_on() { numlock = true; }

void key_esc_quits(bool quits) { esc_quits = quits; }

void tone_on(int hertz) {
  tone_hertz = hertz;
  tone_start_us = now_us;
}

void tone_off() {
  if (tone_hertz) tones.push_back({tone_hertz, tone_start_us, now_us - tone_start_us});
  tone_hertz = 0;
}

void delay_ms(int milliseconds) {
  if (milliseconds <= 0) return;
  uint64_t until = now_us + static_cast<uint64_t>(milliseconds) * 1000;
  while (now_us < until) advance_to(std::min(until, run_wait_handler()));
}

long clock_seconds() {
  return static_cast<long>(now_us / 1000000);
}

int64_t clock_ms() {
  return static_cast<int64_t>(now_us / 1000);
}

void wait_handler_install(WaitHandler handler) { wait_handler = handler; }

bool port_open(char digit, char* reason, size_t reason_size) {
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
  if (VirtualPort* p = current_port()) p->open = false;
}

bool port_is_open() {
  VirtualPort* p = current_port();
  return p && p->open;
}

int port_write(uint8_t byte) {
  VirtualPort* p = current_port();
  if (!p || !p->open) {
    ++closed_writes;
    return -1;
  }
  if (p->broken) return -1;
  if (now_us < p->stalled_until_us) return 0;
  uint64_t sent_at = now_us + line_time_us;
  p->line.push_back({now_us, true, byte, in_handler});
  std::vector<PeerReply> replies;
  p->peer->on_byte(byte, replies);
  for (const PeerReply& r : replies) {
    uint64_t at = std::max(sent_at + r.delay_us, p->rx_line_free_us) + line_time_us;
    p->rx_line_free_us = at;
    p->rx.push_back({at, r.byte});
    p->line.push_back({at, false, r.byte, false});
  }
  return 1;
}

bool port_ready() {
  VirtualPort* p = current_port();
  return p && p->open && !p->broken && byte_waiting(*p);
}

int port_read(uint8_t* byte) {
  VirtualPort* p = current_port();
  if (!p || !p->open || p->broken) return -1;
  if (!byte_waiting(*p)) return 0;
  *byte = p->rx.front().byte;
  p->rx.pop_front();
  return 1;
}

void port_discard_input() {
  if (VirtualPort* p = current_port())
    while (byte_waiting(*p)) p->rx.pop_front();
}

void wait_port_or_key(int timeout_ms, bool for_room) {
  uint64_t until = now_us + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms) * 1000;
  for (;;) {
    release_keys();
    VirtualPort* p = current_port();
    bool port_ready = p && p->open && (p->broken || (for_room ? now_us >= p->stalled_until_us : byte_waiting(*p)));
    if (!keys.empty() || port_ready || now_us >= until) return;
    uint64_t next = std::min(until, run_wait_handler());
    p = current_port();
    if (!for_room && p && p->open && !p->rx.empty()) next = std::min(next, std::max(now_us, p->rx.front().at_us));
    if (for_room && p && p->open) next = std::min(next, p->stalled_until_us);
    if (!timed_keys.empty()) next = std::min(next, timed_keys.front().at_us);
    advance_to(next);
  }
}
