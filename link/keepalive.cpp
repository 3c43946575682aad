// The keep-alive: while the pager is in service mode and no operation owns the
// line, a SYN on every 1641st tick (about 90 s) and one reply byte drained, so
// the pager does not fall back to operation mode. The ticks form a grid of
// 18.2065 a second from the moment of start-up. Nothing wakes the program for
// them: each run works out what the ticks since the previous run did, and the
// waits sleep until the tick on which there is next something to do.
#include "link/link.h"
#include "link/link_state.h"
#include "link/protocol.h"

namespace {

constexpr int64_t KEEPALIVE_TICKS = 1641;
constexpr int64_t TICKS_PER_10000_S = 182065;
constexpr int64_t MS_PER_10000_S = 10000000;

int64_t grid_start_ms = 0;
int64_t ticks_done = 0;     // the last tick whose work is done
bool answer_seen = false;   // the pager's answer was already waiting at the previous run

// The last tick at or before now.
int64_t tick_at(int64_t now_ms) {
  return now_ms <= grid_start_ms ? 0 : (now_ms - grid_start_ms) * TICKS_PER_10000_S / MS_PER_10000_S;
}

// The first millisecond that belongs to a tick.
int64_t time_of_tick(int64_t tick) {
  return grid_start_ms + (tick * MS_PER_10000_S + TICKS_PER_10000_S - 1) / TICKS_PER_10000_S;
}

bool counting() { return !link_busy && service_mode; }

bool answer_waiting() { return keepalive_pending && port_is_open() && serial_ready(); }

void drain() {
  keepalive_pending = 0;
  answer_seen = false;
  uint8_t discarded;
  port_read(&discarded);
}

// On a tick that has passed: the answer counts as there only if it was already
// waiting at the previous run. The waits wake when it comes, so one first seen
// now came after the last tick, and is drained at the next.
void drain_if_answered_before() {
  if (answer_seen && answer_waiting()) drain();
}

// To the port selected now, opened first if F7 or a fault closed it. A port
// that cannot be opened, or cannot take the byte at once, gets nothing.
void send_syn() {
  if (serial_reopen() != ResultCode::ok) return;
  if (serial_send_now(SYN)) keepalive_pending = 1;
}

}  // namespace

void keepalive_start(int64_t now_ms) {
  grid_start_ms = now_ms;
  ticks_done = 0;
  answer_seen = false;
}

namespace {

void run_ticks(int64_t target) {
  if (target <= ticks_done) return;
  if (!counting()) {
    tick_count = 0;  // every tick that finds the line busy or the pager out of service mode
    ticks_done = target;
    return;
  }
  while (ticks_done < target) {
    int64_t to_syn = KEEPALIVE_TICKS - tick_count;
    int64_t left = target - ticks_done;
    if (left < to_syn) {
      tick_count = static_cast<uint16_t>(tick_count + left);
      ticks_done = target;
      drain_if_answered_before();
      return;
    }
    if (to_syn > 1) drain_if_answered_before();  // on the first of the ticks before the SYN's
    // SYNs that fell due while the program could not run (stopped, or held up)
    // cannot go out on their ticks any more: only the last of them goes, now,
    // and the count goes on from its tick, instead of a burst of them at once.
    ticks_done += to_syn + (left - to_syn) / KEEPALIVE_TICKS * KEEPALIVE_TICKS;
    tick_count = 0;
    send_syn();
    if (answer_waiting()) drain();  // answered on the SYN's own tick
  }
}

}  // namespace

void keepalive_run(int64_t now_ms) {
  run_ticks(tick_at(now_ms));
  answer_seen = answer_waiting();
}

Wakeup keepalive_step(int64_t now_ms) {
  keepalive_run(now_ms);
  Wakeup next;
  if (!counting()) return next;  // nothing until a flag changes, which runs the ticks itself
  next.at_ms = time_of_tick(ticks_done + KEEPALIVE_TICKS - tick_count);
  if (keepalive_pending && port_is_open()) {
    if (answer_seen)
      next.at_ms = time_of_tick(ticks_done + 1);  // drained on the next tick
    else
      next.port_byte = true;
  }
  return next;
}
