// A session: one link and the context its operations are logged under, as
// a front end holds it for the time it works with one port. The screens
// keep one for the whole run (F7 moves it to the other port); a command
// keeps one for its pager; a bench may keep one per station, all waiting in
// the one event loop, each link with its own keep-alive.
//
// session_start is the one way every front end and the tests begin: the
// device opened at once (a failure is reported by the first operation), the
// keep-alive's grid started and registered with the event loop, the observer
// and the cancel check installed. session_stop undoes it all.
#pragma once

#include <string>

#include "link/link.h"
#include "link/observer.h"
#include "link/result_code.h"
#include "service_log/service_log.h"

struct Session {
  Link link;
  ServiceLogContext log;
  // The ESID of the pager on the line as last read, for the lines of the
  // operations that do not read it; forgotten where another pager may be there.
  bool esid_known = false;
  int32_t esid = 0;
};

// check: how the front end cancels a wait (nullptr: only through link.cancel).
void session_start(Session& session, const char* device, LinkObserver* observer,
                   CancelToken::Check check = nullptr, void* check_context = nullptr);
// The same for a command: each signal that asks it to end breaks off the
// link's waits as Ctrl-B does on the screens (link/command_signals.h).
void session_start_command(Session& session, const char* device, LinkObserver* observer);
void session_stop(Session& session);
// Installs another observer of the session's link for a while; returns the one it replaces.
LinkObserver* session_observe(Session& session, LinkObserver* observer);

// The line kept claimed while a front end shows what an operation told, after
// the operation has returned, as it was while the operation told it: the
// keep-alive stays silent until then. A line still claimed stays as it is.
class SessionMessageHold {
 public:
  explicit SessionMessageHold(Session& session);
  ~SessionMessageHold();
  SessionMessageHold(const SessionMessageHold&) = delete;
  SessionMessageHold& operator=(const SessionMessageHold&) = delete;

 private:
  Link& link_;
  bool claimed_;
};
