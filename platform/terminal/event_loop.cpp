// The one sleep of the terminal back end. Every wait of the program comes
// here between its checks: the registered sources do what is due (each
// link's keep-alive ticks), and the poll sleeps until a key, a byte or room
// on the port as the wait asks, a byte on a port a source asks for, a
// signal, room on a pipe or terminal that holds queued output
// (text_output_queue), or the earliest wake-up of a source. With nothing due
// the program sleeps until something comes.
#include <poll.h>

#include "platform/platform.h"
#include "platform/terminal/terminal_io.h"
#include "platform/text_queue.h"
#include "platform/wait_sources.h"

void wait_once(bool keyboard, const PortWaitFor* waits, int count, int timeout_ms) {
  WaitPlan plan = wait_begin(timeout_ms);
  static std::vector<PortPoll> polls;  // its memory kept from wait to wait
  polls.clear();
  for (int i = 0; i < count; ++i)
    polls.push_back({port_descriptor(waits[i].port), static_cast<short>(waits[i].for_room ? POLLOUT : POLLIN)});
  for (Port* p : plan.byte_ports) polls.push_back({port_descriptor(p), POLLIN});
  static std::vector<int> output;
  output.clear();
  text_queue_waits(output);
  for (int fd : output) polls.push_back({fd, POLLOUT});
  wait_events(keyboard, polls.data(), static_cast<int>(polls.size()), timeout_ms);
  text_queue_drain();
}
