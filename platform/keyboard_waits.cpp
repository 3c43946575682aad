#include "platform/keyboard_waits.h"

#include <cstdint>

#include "platform/fiber.h"
#include "platform/fiber_waits.h"
#include "platform/platform.h"

namespace {

// Outside every fiber: a suspended fiber's wait is over (its port ready or
// its time come), so the loop that runs the fibers must get the thread back.
bool fiber_due() {
  if (Fiber::current()) return false;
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

void key_idle() {
  prepare_wait();
  for (keyboard_take(); key_queue.size() == 0; keyboard_take()) keyboard_sleep(nullptr, PortWait::nothing, -1);
}

KeyCode key_read() {
  key_idle();
  return key_queue.pop();
}

void wait_port_or_key(Port* port, int timeout_ms, bool for_room) {
  prepare_wait();
  int64_t until = clock_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    keyboard_take();
    if (key_queue.size() || (for_room ? port_has_room(port) : port_ready(port)) || termination_requested() ||
        fiber_due())
      return;
    int64_t left = until - clock_ms();
    if (left <= 0) return;
    keyboard_sleep(port, port ? (for_room ? PortWait::room : PortWait::byte) : PortWait::nothing, static_cast<int>(left));
  }
}
