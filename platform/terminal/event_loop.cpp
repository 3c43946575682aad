// The one sleep of the terminal back end. Every wait of the program comes
// here between its checks: the installed wait handler does what is due (the
// keep-alive's ticks), and the poll sleeps until a key, a byte or room on the
// port as the wait asks, a signal, or the handler's next wake-up. With nothing
// due the program sleeps until something comes.
#include <poll.h>

#include "platform/platform.h"
#include "platform/terminal/terminal_io.h"

namespace {
WaitHandler wait_handler = nullptr;
}  // namespace

void wait_handler_install(WaitHandler handler) { wait_handler = handler; }

void wait_once(bool keyboard, short port_events, int timeout_ms) {
  if (wait_handler) {
    int64_t now = clock_ms();
    Wakeup next = wait_handler(now);
    if (next.port_byte) port_events = static_cast<short>(port_events | POLLIN);
    if (next.at_ms >= 0) {
      int64_t left = next.at_ms > now ? next.at_ms - now : 0;
      if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
    }
  }
  wait_events(keyboard, port_events ? port_fd : -1, port_events, timeout_ms);
}
