#include "link/link_task.h"

#include <algorithm>

#include "link/link.h"
#include "platform/platform.h"

LinkWait link_wait(Link& link, int timeout_ms, bool for_room) {
  return {link.waiting, {nullptr, timeout_ms, clock_us() + int64_t{timeout_ms} * 1000, for_room, false}};
}

LinkWait link_wait_us(Link& link, int64_t microseconds) {
  int timeout_ms = static_cast<int>((microseconds + 999) / 1000);
  return {link.waiting, {nullptr, timeout_ms, clock_us() + microseconds, false, false}};
}

LinkWait link_pause(Link& link, int milliseconds) {
  return {link.waiting, {nullptr, milliseconds, clock_us() + int64_t{milliseconds} * 1000, false, true}};
}

void link_resume(Link& link) {
  std::coroutine_handle<> step = link.waiting.resume;
  if (step) step.resume();
}

void link_wait_alone(Link& link) {
  const LinkWaiting& w = link.waiting;
  if (w.pause)
    delay_ms(w.timeout_ms);
  else {
    PortWaitFor wait{link.port, w.for_room};
    wait_ports(&wait, link.port ? 1 : 0, std::max<int64_t>(0, w.until_us - clock_us()));
  }
}

bool link_wait_over(Link& link, int64_t now_us) {
  const LinkWaiting& w = link.waiting;
  if (now_us >= w.until_us) return true;
  if (w.pause) return false;
  return port_wait_over({link.port, w.for_room}) || termination_requested() || link.cancel.requested();
}

void LinkLoop::run() {
  for (;;) {
    int64_t now = clock_us();
    bool any = false;
    for (Link* link : links_) {
      if (!link->waiting.resume) continue;
      any = true;
      if (link_wait_over(*link, now)) link_resume(*link);
    }
    if (!any) return;
    // Sleep until the nearest time-out, or until a port of a waiting link has what it waits for.
    now = clock_us();
    int64_t until = -1;
    std::vector<PortWaitFor> waits;
    for (Link* link : links_) {
      const LinkWaiting& w = link->waiting;
      if (!w.resume) continue;
      if (until < 0 || w.until_us < until) until = w.until_us;
      if (!w.pause && link->port) waits.push_back({link->port, w.for_room});
    }
    // The links' checks have seen the keys waiting now: only a new one wakes the loop.
    if (until > now) wait_ports_past_keys(waits.data(), static_cast<int>(waits.size()), until - now);
  }
}
