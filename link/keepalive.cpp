// The keep-alive: while the pager is in service mode and no operation owns the
// line, a SYN on every 1641st tick (about 90 s) and one reply byte drained, so
// the pager does not fall back to operation mode. The ticks form a grid of
// 18.2065 a second from the moment of start-up. Nothing wakes the program for
// them: each run works out what the ticks since the previous run did, and the
// waits sleep until the tick on which there is next something to do.
#include "link/link.h"
#include "link/protocol.h"

namespace {

constexpr int64_t KEEPALIVE_TICKS = 1641;
constexpr int64_t TICKS_PER_10000_S = 182065;
constexpr int64_t MS_PER_10000_S = 10000000;

// The last tick at or before now.
int64_t tick_at(const KeepAliveGrid& grid, int64_t now_ms) {
  return now_ms <= grid.start_ms ? 0 : (now_ms - grid.start_ms) * TICKS_PER_10000_S / MS_PER_10000_S;
}

// The first millisecond that belongs to a tick.
int64_t time_of_tick(const KeepAliveGrid& grid, int64_t tick) {
  return grid.start_ms + (tick * MS_PER_10000_S + TICKS_PER_10000_S - 1) / TICKS_PER_10000_S;
}

bool counting(const Link& link) { return !link.link_busy && link.service_mode; }

bool answer_waiting(Link& link) { return link.keepalive_pending && port_is_open(link.port) && serial_ready(link); }

void drain(Link& link) {
  link.keepalive_pending = 0;
  link.grid.answer_seen = false;
  uint8_t discarded;
  port_read(link.port, &discarded);
}

// On a tick that has passed: the answer counts as there only if it was already
// waiting at the previous run. The waits wake when it comes, so one first seen
// now came after the last tick, and is drained at the next.
void drain_if_answered_before(Link& link) {
  if (link.grid.answer_seen && answer_waiting(link)) drain(link);
}

// To the link's device, opened first if F7 or a fault closed it. A port
// that cannot be opened, or cannot take the byte at once, gets nothing.
void send_syn(Link& link) {
  if (serial_reopen(link) != ResultCode::ok) return;
  if (serial_send_now(link, SYN)) link.keepalive_pending = 1;
}

void run_ticks(Link& link, int64_t target) {
  KeepAliveGrid& grid = link.grid;
  if (target <= grid.ticks_done) return;
  if (!counting(link)) {
    link.tick_count = 0;  // every tick that finds the line busy or the pager out of service mode
    grid.ticks_done = target;
    return;
  }
  while (grid.ticks_done < target) {
    int64_t to_syn = KEEPALIVE_TICKS - link.tick_count;
    int64_t left = target - grid.ticks_done;
    if (left < to_syn) {
      link.tick_count = static_cast<uint16_t>(link.tick_count + left);
      grid.ticks_done = target;
      drain_if_answered_before(link);
      return;
    }
    if (to_syn > 1) drain_if_answered_before(link);  // on the first of the ticks before the SYN's
    // SYNs that fell due while the program could not run (stopped, or held up)
    // cannot go out on their ticks any more: only the last of them goes, now,
    // and the count goes on from its tick, instead of a burst of them at once.
    grid.ticks_done += to_syn + (left - to_syn) / KEEPALIVE_TICKS * KEEPALIVE_TICKS;
    link.tick_count = 0;
    send_syn(link);
    if (answer_waiting(link)) drain(link);  // answered on the SYN's own tick
  }
}

}  // namespace

void keepalive_start(Link& link, int64_t now_ms) {
  link.grid = KeepAliveGrid{now_ms, 0, false};
}

void keepalive_run(Link& link, int64_t now_ms) {
  run_ticks(link, tick_at(link.grid, now_ms));
  link.grid.answer_seen = answer_waiting(link);
}

Wakeup keepalive_step(void* context, int64_t now_ms) {
  Link& link = *static_cast<Link*>(context);
  keepalive_run(link, now_ms);
  Wakeup next;
  if (!counting(link)) return next;  // nothing until a flag changes, which runs the ticks itself
  const KeepAliveGrid& grid = link.grid;
  next.at_ms = time_of_tick(grid, grid.ticks_done + KEEPALIVE_TICKS - link.tick_count);
  if (link.keepalive_pending && port_is_open(link.port)) {
    if (grid.answer_seen)
      next.at_ms = time_of_tick(grid, grid.ticks_done + 1);  // drained on the next tick
    else
      next.port_byte = link.port;
  }
  return next;
}

void keepalive_register(Link& link) { wait_source_add(keepalive_step, &link); }

void keepalive_unregister(Link& link) { wait_source_remove(&link); }
