// The one sleep of the Windows back end. Every wait of the program comes here
// between its checks: the registered sources do what is due (each link's
// keep-alive ticks), and one WaitForMultipleObjects sleeps until a key event,
// a byte or room on the port as the wait asks, a byte on a port a source asks
// for, or the sources' earliest wake-up. With nothing due the program sleeps
// until something comes.
#include <vector>

#include "platform/platform.h"
#include "platform/wait_sources.h"
#include "platform/windows/windows_io.h"

void wait_once(bool keyboard, const PortWaitFor* waits, int count, int timeout_ms) {
  WaitPlan plan = wait_begin(timeout_ms);
  std::vector<HANDLE> handles;
  if (keyboard && console_input != nullptr) handles.push_back(console_input);
  if (keyboard && interrupt_event != nullptr) handles.push_back(interrupt_event);
  if (HANDLE typed = operator_console.load()) handles.push_back(typed);
  for (int i = 0; i < count; ++i)
    if (HANDLE h = waits[i].for_room ? port_write_handle(waits[i].port) : port_read_handle(waits[i].port))
      handles.push_back(h);
  for (Port* p : plan.byte_ports)
    if (HANDLE h = port_read_handle(p)) handles.push_back(h);
  timer_resolution_for(timeout_ms);
  DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (handles.empty()) {
    // Nothing to wake on (no console: the command line): only the deadline.
    Sleep(timeout);
    return;
  }
  WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
  operator_keys_take();
  // A signal wakes the waits once; each link keeps the count it has taken.
  if (interrupt_event != nullptr && WaitForSingleObject(interrupt_event, 0) == WAIT_OBJECT_0) ResetEvent(interrupt_event);
}

// The screens' window closed: a write under way is let go on (as long as the
// system's time allows), any other wait for the pager returns.
int termination_requested() {
  int signal_number = screens_ending();
  if (signal_number && interrupt_held() && !screens_ending_hold_over()) return 0;
  return signal_number;
}
