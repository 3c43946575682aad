#include "link/link_state.h"

#include "link/observer.h"
#include "platform/platform.h"

void set_link_busy(Link& link, bool busy) {
  keepalive_run(link, clock_ms());
  link.link_busy = busy ? 1 : 0;
  if (busy) {
    // A new operation: what waits before its first byte (the keep-alive's answer) is dropped, not judged.
    link.replied = false;
    link.line_noise = false;
  }
}

void hold_link(Link& link, bool held) {
  keepalive_run(link, clock_ms());
  link.link_busy = held ? 1 : 0;
}

void set_service_mode(Link& link, bool on) {
  keepalive_run(link, clock_ms());
  link.service_mode = on ? 1 : 0;
}

void report_progress(Link& link, ProgressCode code, int bank) {
  if (link.observer) link.observer->progress(code, bank);
}

void report_outcome(Link& link, ResultCode code) {
  report_outcome(link, code, failure_has_reason(link, code) ? link.serial_fault.c_str() : "");
}

void report_outcome(Link& link, ResultCode code, const char* reason) {
  if (link.observer) link.observer->outcome(code, reason);
}

void report_waited(Link& link, int seconds) {
  if (link.observer) link.observer->waited(seconds);
}
