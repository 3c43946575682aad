// The one sleep of the Windows back end. Every wait of the program comes here
// between its checks: the installed wait handler does what is due (the
// keep-alive's ticks), and one WaitForMultipleObjects sleeps until a key
// event, a byte or room on the port as the wait asks, or the handler's next
// wake-up. With nothing due the program sleeps until something comes.
#include "platform/platform.h"
#include "platform/windows/windows_io.h"

namespace {
WaitHandler wait_handler = nullptr;
}  // namespace

void wait_handler_install(WaitHandler handler) { wait_handler = handler; }

void wait_events(bool keyboard, bool byte, bool room, int timeout_ms) {
  HANDLE handles[4];
  DWORD count = 0;
  if (keyboard && console_input != nullptr) handles[count++] = console_input;
  if (keyboard && interrupt_event != nullptr) handles[count++] = interrupt_event;
  if (HANDLE h = byte ? port_read_handle() : nullptr) handles[count++] = h;
  if (HANDLE h = room ? port_write_handle() : nullptr) handles[count++] = h;
  timer_resolution_for(timeout_ms);
  DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (count == 0) {
    // Nothing to wake on (no console: the command line): only the deadline.
    Sleep(timeout);
    return;
  }
  WaitForMultipleObjects(count, handles, FALSE, timeout);
}

void wait_once(bool keyboard, PortWait port, int timeout_ms) {
  bool byte = port == PortWait::byte, room = port == PortWait::room;
  if (wait_handler) {
    int64_t now = clock_ms();
    Wakeup next = wait_handler(now);
    byte = byte || next.port_byte;
    if (next.at_ms >= 0) {
      int64_t left = next.at_ms > now ? next.at_ms - now : 0;
      if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
    }
  }
  wait_events(keyboard, byte, room, timeout_ms);
}
