/*
 * Runs one round of pager detection on the session's port: reopen it if needed, take in the
 * waiting bytes, check the answer window, then send a probe if one is due.
 */
#include "operations/pager_probe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "link/protocol.h"

namespace {

PagerPresence::Event port_fault(Link& link, OperationResult& failure, const char* what) {
  failure.code = ResultCode::serial_error;
  // With what given, the port is closed here so that the next round reopens it; without it, the
  // link has already recorded the fault.
  if (what) {
    failure.reason = link.device + ": " + what;
    serial_close(link);
  } else {
    failure.reason = link.serial_fault;
  }
  return PagerPresence::Event::none;
}

}  // namespace

PagerPresence::Event operation_probe(Session& session, PagerPresence& presence, int64_t now_ms,
                                     OperationResult& failure) {
  Link& link = session.link;
  failure = OperationResult{};
  if (serial_reopen(link) != ResultCode::ok) return port_fault(link, failure, nullptr);
  PagerPresence::Event event = PagerPresence::Event::none;
  auto note = [&](PagerPresence::Event e) {
    if (e != PagerPresence::Event::none) event = e;
  };
  uint8_t byte;
  int got;
  while ((got = port_read(link.port, &byte)) > 0) note(presence.received(byte, now_ms));
  if (got < 0) return port_fault(link, failure, std::strerror(errno ? errno : EIO));
  // Checked after the bytes, so an answer waiting at exactly 300 ms still beats the time-out.
  note(presence.elapsed(now_ms));
  // Sending comes last because serial_send_now discards waiting input.
  if (presence.probe_due(now_ms)) {
    // A probe the port had no room for counts as one unanswered.
    if (!serial_send_now(link, SYN) && !port_is_open(link.port)) return port_fault(link, failure, nullptr);
    presence.probe_sent(now_ms);
  }
  return event;
}
