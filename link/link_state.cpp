#include "link/link_state.h"

#include "link/link.h"
#include "link/observer.h"
#include "platform/platform.h"

uint16_t link_busy = 1;
uint16_t service_mode = 0;
uint16_t keepalive_pending = 0;
uint16_t tick_count = 0;
char port_digit = '1';

void set_link_busy(bool busy) {
  keepalive_run(clock_ms());
  link_busy = busy ? 1 : 0;
}

void set_service_mode(bool on) {
  keepalive_run(clock_ms());
  service_mode = on ? 1 : 0;
}

namespace {
LinkObserver* observer = nullptr;
}  // namespace

LinkObserver* link_observe(LinkObserver* new_observer) {
  LinkObserver* previous = observer;
  observer = new_observer;
  return previous;
}

void report_progress(ProgressCode code, int bank) {
  if (observer) observer->progress(code, bank);
}

void report_outcome(ResultCode code) { report_outcome(code, code == ResultCode::serial_error ? serial_fault : ""); }

void report_outcome(ResultCode code, const char* reason) {
  if (observer) observer->outcome(code, reason);
}

void report_waited(int seconds) {
  if (observer) observer->waited(seconds);
}
