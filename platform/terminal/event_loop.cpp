// The one sleep of the terminal back end. Every wait of the program comes
// here between its checks: the registered sources do what is due (each
// link's keep-alive ticks), and the poll sleeps until a key, a byte or room
// on the port as the wait asks, a byte on a port a source asks for, a
// signal, or the earliest wake-up of a source. With nothing due the program
// sleeps until something comes.
#include <poll.h>

#include "platform/platform.h"
#include "platform/terminal/terminal_io.h"
#include "platform/wait_sources.h"

void wait_once(bool keyboard, const PortWaitFor* waits, int count, int timeout_ms) {
  WaitPlan plan = wait_begin(timeout_ms);
  static std::vector<PortPoll> polls;  // its memory kept from wait to wait
  polls.clear();
  for (int i = 0; i < count; ++i)
    polls.push_back({port_descriptor(waits[i].port), static_cast<short>(waits[i].for_room ? POLLOUT : POLLIN)});
  for (Port* p : plan.byte_ports) polls.push_back({port_descriptor(p), POLLIN});
  wait_events(keyboard, polls.data(), static_cast<int>(polls.size()), timeout_ms);
}
