#include "platform/keyboard_waits.h"

#include <cstdint>

#include "platform/command_mode.h"
#include "platform/fiber.h"
#include "platform/fiber_waits.h"
#include "platform/platform.h"

namespace {

// Outside every fiber: a suspended fiber's wait is over (its port ready or
// its time come), so the loop that runs the fibers must get the thread back.
bool fiber_due() {
  if (Fiber::current() || !fiber_waiting()) return false;
  int64_t now = clock_ms();
  for (const FiberWait& w : fiber_waits())
    if ((w.until_ms >= 0 && now >= w.until_ms) || (w.port && (w.for_room ? port_has_room(w.port) : port_ready(w.port))))
      return true;
  return false;
}

}  // namespace

KeyQueue key_queue;

KeyCode key_peek() {
  keyboard_take();
  return key_queue.front();
}

// With a key already there nothing waits, so the screen is not sent yet: a
// frame drawn half way through a key (its cursor where an editor left it for
// a moment) would only cost the terminal bytes.
void key_idle() {
  keyboard_take();
  if (key_queue.size() != 0) return;
  prepare_wait();
  for (keyboard_take(); key_queue.size() == 0; keyboard_take()) keyboard_sleep(nullptr, 0, -1);
}

KeyCode key_read() {
  key_idle();
  return key_queue.pop();
}

bool port_wait_over(const PortWaitFor& wait) { return wait.for_room ? port_has_room(wait.port) : port_ready(wait.port); }

namespace {

// Until a key beyond the first keys_seen of the queue, or what wait_ports waits for.
void wait_ports_after(const PortWaitFor* waits, int count, int64_t timeout_us, int keys_seen) {
  prepare_wait();
  // Whole milliseconds, rounded up: the back ends sleep in them.
  int64_t until = clock_ms() + (timeout_us > 0 ? (timeout_us + 999) / 1000 : 0);
  const int signals = command_signal_count();  // one that comes meanwhile ends the wait of every link
  for (;;) {
    keyboard_take();
    if (key_queue.size() > keys_seen || termination_requested() || fiber_due() || command_signal_count() != signals)
      return;
    for (int i = 0; i < count; ++i)
      if (port_wait_over(waits[i])) return;
    int64_t left = until - clock_ms();
    if (left <= 0) return;
    keyboard_sleep(waits, count, static_cast<int>(left));
  }
}

}  // namespace

void wait_ports(const PortWaitFor* waits, int count, int64_t timeout_us) { wait_ports_after(waits, count, timeout_us, 0); }

void wait_ports_past_keys(const PortWaitFor* waits, int count, int64_t timeout_us) {
  wait_ports_after(waits, count, timeout_us, key_queue.size());
}

void wait_port_or_key(Port* port, int timeout_ms, bool for_room) {
  PortWaitFor wait{port, for_room};
  wait_ports(&wait, port ? 1 : 0, static_cast<int64_t>(timeout_ms) * 1000);
}
