#include "platform/virtual/virtual_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <string>

#include "platform/command_mode.h"
#include "platform/screen.h"
#include "platform/wait_sources.h"

std::function<void()> virt_idle_hook;

// The virtual platform's tests end the screens by their keys, never by a signal.
int termination_requested() { return 0; }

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
  uint64_t opener = 0;  // the number of the handle that has it open, 0 none
  bool broken = false;
  uint64_t stalled_until_us = 0;  // until then the device takes no byte: every write finds no room
  int opens = 0;
  std::deque<TimedByte> rx;
  uint64_t rx_line_free_us = 0;  // when the peer-to-program direction is next free
  std::vector<LineEvent> line;
};

}  // namespace

// An open virtual device, by name: a reset of the platform forgets every
// device, and a handle still held then is simply closed.
struct Port {
  std::string device;
  uint64_t number;
};

namespace {

uint64_t now_us = 0;
std::deque<KeyCode> keys;
std::vector<TimedKey> timed_keys;
std::vector<VirtualTone> tones;
int bells = 0;
bool numlock = false;
bool esc_quits = false;
uint64_t tone_start_us = 0;
int tone_hertz = 0;
std::map<std::string, VirtualPort> ports;  // by device name
uint64_t handles_made = 0;
uint64_t line_time_us = 0;
int closed_writes = 0;

bool in_handler = false;  // a wait source is running: what it sends is marked as such
int handler_passes = 0;   // the loop's passes that ran the sources

VirtualPort& device_port(const char* device) { return ports[device]; }
VirtualPort& digit_port(char digit) { return device_port(port_device(digit)); }

// The device of an open handle; nullptr when it is closed (or was never opened).
VirtualPort* open_port(const Port* port) {
  if (!port) return nullptr;
  auto found = ports.find(port->device);
  return found != ports.end() && found->second.opener == port->number ? &found->second : nullptr;
}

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

// Runs the wait sources at the current time; the moment they next want to run
// (UINT64_MAX: never), brought forward to the next byte's arrival on each
// port a source asks bytes of.
uint64_t run_wait_handler() {
  if (!wait_sources_any()) return UINT64_MAX;
  in_handler = true;
  ++handler_passes;
  WaitPlan next = wait_sources_run(static_cast<int64_t>(now_us / 1000));
  in_handler = false;
  uint64_t at = next.at_ms < 0 ? UINT64_MAX : static_cast<uint64_t>(next.at_ms) * 1000;
  for (Port* port : next.byte_ports)
    if (VirtualPort* p = open_port(port); p && !p->rx.empty()) at = std::min(at, p->rx.front().at_us);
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
  ports.clear();
  line_time_us = 0;
  closed_writes = 0;
  wait_sources_clear();
  handler_passes = 0;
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

int virt_wait_handler_runs() { return handler_passes; }

bool virt_wait_sources() { return wait_sources_any(); }

void virt_attach(char digit, VirtualPeer* peer) { digit_port(digit).peer = peer; }
void virt_attach_device(const char* device, VirtualPeer* peer) { device_port(device).peer = peer; }

void virt_set_line_time_us(uint64_t us) {
  line_time_us = us;
}

void virt_port_fault(char digit, bool broken) { digit_port(digit).broken = broken; }

void virt_port_stall(char digit, uint64_t until_us) { digit_port(digit).stalled_until_us = until_us; }

void virt_inject(char digit, uint8_t byte, uint64_t delay_us) {
  VirtualPort& p = digit_port(digit);
  uint64_t at = std::max(now_us + delay_us, p.rx_line_free_us) + line_time_us;
  p.rx_line_free_us = at;
  p.rx.push_back({at, byte});
  p.line.push_back({at, false, byte, false});
}

std::vector<LineEvent> virt_line(char digit) { return digit_port(digit).line; }
std::vector<LineEvent> virt_device_line(const char* device) { return device_port(device).line; }

void virt_clear_line() {
  for (auto& [device, p] : ports) p.line.clear();
}

int virt_closed_port_writes() { return closed_writes; }

int virt_port_opens(char digit) { return digit_port(digit).opens; }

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
  while (now_us < until)
    advance_to(std::min(until, run_wait_handler()));
}

long clock_seconds() {
  return static_cast<long>(now_us / 1000000);
}

int64_t clock_us() { return static_cast<int64_t>(now_us); }

int64_t clock_ms() {
  return static_cast<int64_t>(now_us / 1000);
}

PlatformResult port_open(const char* device, Port*& port) {
  port = nullptr;
  VirtualPort& p = device_port(device);
  if (!p.peer || p.broken)
    return p.peer ? platform_failure(EIO, std::string(device) + ": Input/output error")
                  : platform_failure(ENOENT, std::string(device) + ": No such file or directory");
  port = new Port{device, ++handles_made};
  p.opener = port->number;
  ++p.opens;
  p.rx.clear();
  return platform_ok();
}

int ports_one_wait_holds() { return 0; }

const char* port_device(char digit) { return digit == '2' ? "virtual COM2" : "virtual COM1"; }

void port_close(Port* port) {
  if (!port) return;
  if (VirtualPort* p = open_port(port)) p->opener = 0;
  delete port;
}

bool port_is_open(const Port* port) { return open_port(port) != nullptr; }

int port_write(Port* port, uint8_t byte) {
  VirtualPort* p = open_port(port);
  if (!p) {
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

bool port_ready(Port* port) {
  VirtualPort* p = open_port(port);
  return p && !p->broken && byte_waiting(*p);
}

int port_read(Port* port, uint8_t* byte) {
  VirtualPort* p = open_port(port);
  if (!p || p->broken) return -1;
  if (!byte_waiting(*p)) return 0;
  *byte = p->rx.front().byte;
  p->rx.pop_front();
  return 1;
}

void port_discard_input(Port* port) {
  if (VirtualPort* p = open_port(port))
    while (byte_waiting(*p)) p->rx.pop_front();
}

bool port_wait_over(const PortWaitFor& wait) {
  VirtualPort* p = open_port(wait.port);
  return p && (p->broken || (wait.for_room ? now_us >= p->stalled_until_us : byte_waiting(*p)));
}

namespace {

// Until a key beyond the first keys_seen, or what wait_ports waits for.
void wait_ports_after(const PortWaitFor* waits, int count, int64_t timeout_us, size_t keys_seen) {
  uint64_t until = now_us + static_cast<uint64_t>(timeout_us < 0 ? 0 : timeout_us);
  const int signals = command_signal_count();  // one that comes meanwhile ends the wait of every link
  for (;;) {
    release_keys();
    bool over = false;
    for (int i = 0; i < count; ++i) over = over || port_wait_over(waits[i]);
    if (keys.size() > keys_seen || over || now_us >= until || command_signal_count() != signals) return;
    uint64_t next = std::min(until, run_wait_handler());
    for (int i = 0; i < count; ++i) {
      VirtualPort* p = open_port(waits[i].port);
      if (!p) continue;
      if (!waits[i].for_room && !p->rx.empty()) next = std::min(next, std::max(now_us, p->rx.front().at_us));
      if (waits[i].for_room) next = std::min(next, p->stalled_until_us);
    }
    if (!timed_keys.empty()) next = std::min(next, timed_keys.front().at_us);
    advance_to(next);
  }
}

}  // namespace

void wait_ports(const PortWaitFor* waits, int count, int64_t timeout_us) { wait_ports_after(waits, count, timeout_us, 0); }

void wait_ports_past_keys(const PortWaitFor* waits, int count, int64_t timeout_us) {
  wait_ports_after(waits, count, timeout_us, keys.size());
}

void wait_port_or_key(Port* port, int timeout_ms, bool for_room) {
  PortWaitFor wait{port, for_room};
  wait_ports(&wait, port ? 1 : 0, static_cast<int64_t>(timeout_ms) * 1000);
}
