#include "platform/keyboard_waits.h"

#include <cstdint>

#include "platform/command_mode.h"
#include "platform/platform.h"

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
    if (key_queue.size() > keys_seen || termination_requested() || command_signal_count() != signals ||
        operator_input_ready())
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
