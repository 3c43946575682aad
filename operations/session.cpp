/*
 * Binds a caller-owned Session's link to its device, observer and cancel check, and later unbinds
 * it; a scope object claims the line through hold_link.
 */
#include "operations/session.h"

#include "link/command_signals.h"
#include "link/link_state.h"
#include "platform/platform.h"

void session_start(Session& session, const char* device, LinkObserver* observer, CancelToken::Check check,
                   void* check_context) {
  Link& link = session.link;
  keepalive_start(link, clock_ms());  // the tick grid counts from here
  link.device = device;
  link.observer = observer;
  link.cancel.watch(check, check_context);
  serial_init(link);
  keepalive_register(link);
}

void session_start_command(Session& session, const char* device, LinkObserver* observer) {
  // The check's context points into session, so session must stay at this address until
  // session_stop clears it.
  session_start(session, device, observer, command_signal_check, &session.link);
}

void session_stop(Session& session) {
  Link& link = session.link;
  keepalive_unregister(link);
  serial_close(link);
  link.observer = nullptr;
  link.cancel.watch(nullptr, nullptr);
}

LinkObserver* session_observe(Session& session, LinkObserver* observer) {
  LinkObserver* previous = session.link.observer;
  session.link.observer = observer;
  return previous;
}

// claimed_ is computed from link_, which therefore has to stay declared first. If link_busy is
// already nonzero, claimed_ is false and the destructor leaves that earlier claim alone.
SessionMessageHold::SessionMessageHold(Session& session) : link_(session.link), claimed_(link_.link_busy == 0) {
  if (claimed_) hold_link(link_, true);
}

SessionMessageHold::~SessionMessageHold() {
  if (claimed_) hold_link(link_, false);
}
