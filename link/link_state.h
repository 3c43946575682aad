// The state the foreground's operations share with the keep-alive. Both run
// on the program's one thread: the keep-alive only ever runs inside a wait,
// or when one of these flags changes, so each of its runs sees them whole.
#pragma once

#include <cstdint>

extern uint16_t link_busy;          // a foreground operation owns the line (starts set)
extern uint16_t service_mode;       // the pager was put into service mode (starts clear)
extern uint16_t keepalive_pending;  // a keep-alive SYN awaits its drain
extern uint16_t tick_count;         // ticks towards the next keep-alive SYN
extern char port_digit;             // '1' or '2': the COM port of every operation and the keep-alive

// The flags change only through these: the ticks that passed before the change
// are first worked out with the old values.
void set_link_busy(bool busy);
void set_service_mode(bool on);

// The line for one operation: claimed when made, given back when it goes out
// of scope, unless keep() was called (a refused F5 leaves the keep-alive silent).
class LineClaim {
 public:
  LineClaim() { set_link_busy(true); }
  ~LineClaim() {
    if (!kept_) set_link_busy(false);
  }
  LineClaim(const LineClaim&) = delete;
  LineClaim& operator=(const LineClaim&) = delete;
  void keep() { kept_ = true; }

 private:
  bool kept_ = false;
};
