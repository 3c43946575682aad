// The flags the foreground's operations share with the keep-alive. Both run
// on the program's one thread: the keep-alive only ever runs inside a wait,
// or when one of these flags changes, so each of its runs sees them whole.
#pragma once

#include "link/link.h"

// The flags change only through these: the ticks that passed before the change
// are first worked out with the old values.
void set_link_busy(Link& link, bool busy);
void set_service_mode(Link& link, bool on);
// The line kept claimed past an operation's end while a front end tells its
// outcome: as set_link_busy, but no new operation begins, so what the last
// one found on the line stays as it was.
void hold_link(Link& link, bool held);

// The line for one operation: claimed when made, given back when it goes out
// of scope, unless keep() was called (a refused F5 leaves the keep-alive silent).
class LineClaim {
 public:
  explicit LineClaim(Link& link) : link_(link) { set_link_busy(link_, true); }
  ~LineClaim() {
    if (!kept_) set_link_busy(link_, false);
  }
  LineClaim(const LineClaim&) = delete;
  LineClaim& operator=(const LineClaim&) = delete;
  void keep() { kept_ = true; }

 private:
  Link& link_;
  bool kept_ = false;
};
