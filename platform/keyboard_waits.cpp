#include "platform/keyboard_waits.h"

#include <cstdint>

#include "platform/platform.h"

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
    if (key_queue.size() || (for_room ? port_has_room(port) : port_ready(port)) || termination_requested()) return;
    int64_t left = until - clock_ms();
    if (left <= 0) return;
    keyboard_sleep(port, port ? (for_room ? PortWait::room : PortWait::byte) : PortWait::nothing, static_cast<int>(left));
  }
}
