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

void wait_once(bool keyboard, Port* port, short port_events, int timeout_ms) {
  int64_t now = clock_ms();
  WaitPlan plan = wait_sources_run(now);
  timeout_ms = wait_timeout(plan, now, timeout_ms);
  std::vector<PortPoll> polls;
  if (port_events) polls.push_back({port_descriptor(port), port_events});
  for (Port* p : plan.byte_ports) {
    if (port_events && p == port)
      polls.front().events = static_cast<short>(polls.front().events | POLLIN);
    else
      polls.push_back({port_descriptor(p), POLLIN});
  }
  wait_events(keyboard, polls.data(), static_cast<int>(polls.size()), timeout_ms);
}
