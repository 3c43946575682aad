// The SYN handshake that begins every exchange, entering service mode (F5)
// and the one-byte mode commands (F6, ESID generation).
#include "link/link.h"
#include "link/observer.h"
#include "link/protocol.h"

namespace {
constexpr int EXCHANGES_PER_ATTEMPT = 2;
constexpr int ENQ_TRIES = 3;
}  // namespace

namespace {

// The seconds left of the contact limit begun at start (whole-second clock); -1 when there is no limit.
long contact_seconds_left(const Link& link, long start) {
  if (link.contact.seconds <= 0) return -1;
  return link.contact.seconds - (clock_seconds() - start);
}

// A reply timeout no longer than what is left of the limit (at least a second, so that one try is made).
int reply_timeout(const Link& link, long start) {
  long left = contact_seconds_left(link, start);
  if (left < 0 || left >= REPLY_TIMEOUT) return REPLY_TIMEOUT;
  return left > 0 ? static_cast<int>(left) : 1;
}

LinkTask<ResultCode> contact_exchanges(Link& link, long start) {
  ResultCode result = serial_reopen(link);
  if (result != ResultCode::ok) co_return result;
  const ContactLimit& limit = link.contact;
  for (int attempt = 0; attempt == 0 || attempt < limit.attempts; ++attempt) {
    long waited = clock_seconds() - start;
    if (attempt > 0 && limit.seconds > 0 && waited >= limit.seconds) break;
    if (attempt > 0) report_waited(link, static_cast<int>(waited));
    // The outcome of an attempt is that of its last exchange.
    for (int exchange = 0; exchange < EXCHANGES_PER_ATTEMPT; ++exchange) {
      // The attempt's first exchange brings the line back in step: what
      // waits after its answer (a late or stray byte it took) is dropped.
      if (exchange > 0) link.replied = false;
      ResultCode sent = co_await steps::serial_send(link, SYN);
      if (sent != ResultCode::ok) co_return sent;
      uint8_t reply = 0;
      ResultCode got = co_await steps::serial_receive(link, &reply, reply_timeout(link, start));
      if (got == ResultCode::data_timeout) {
        result = ResultCode::syn_timeout;
        break;
      }
      if (got != ResultCode::ok) co_return got;
      if (reply == SYN)
        result = ResultCode::ok;
      else if (reply == NOT_IN_SERVICE)
        result = ResultCode::not_in_service;
      else if (reply == NAK)
        co_return ResultCode::serial_error;
      else
        result = ResultCode::syn_error;
    }
    if (result == ResultCode::ok || result == ResultCode::not_in_service) co_return result;
  }
  co_return result;
}

}  // namespace

LinkTask<ResultCode> steps::contact_pager(Link& link) {
  ResultCode result = co_await contact_exchanges(link, clock_seconds());
  co_return transfer_failure(link, result, ResultCode::syn_error);
}

LinkTask<ResultCode> steps::enter_service_mode(Link& link) {
  report_progress(link, ProgressCode::contacting);
  // The contact limit bounds the whole attempt: the handshake and every ENQ after it.
  const long start = clock_seconds();
  ResultCode result = transfer_failure(link, co_await contact_exchanges(link, start), ResultCode::syn_error);
  if (result != ResultCode::ok && result != ResultCode::not_in_service) co_return result;
  report_progress(link, ProgressCode::entering);
  for (int attempt = 0; attempt < ENQ_TRIES; ++attempt) {
    if (attempt > 0 && link.contact.seconds > 0 && contact_seconds_left(link, start) <= 0) break;
    ResultCode got = co_await steps::serial_send(link, ENQ);
    uint8_t reply = 0;
    if (got == ResultCode::ok) got = co_await steps::serial_receive(link, &reply, reply_timeout(link, start));
    if (got == ResultCode::ok && reply == ACK) co_return ResultCode::ok;
    if (got == ResultCode::ok)
      result = reply == NAK ? ResultCode::enter_failed : ResultCode::ack_error;
    else if (got == ResultCode::data_timeout)
      result = ResultCode::ack_nak_timeout;
    else
      co_return transfer_failure(link, got, ResultCode::ack_error);  // Ctrl-B or a port fault: no further try
  }
  co_return result;
}

LinkTask<ResultCode> steps::send_mode_command(Link& link, uint8_t command, bool* answered) {
  if (answered) *answered = false;
  report_progress(link, ProgressCode::contacting);
  ResultCode result = co_await steps::contact_pager(link);
  if (result != ResultCode::ok) co_return result;
  report_progress(link, static_cast<ProgressCode>(command));
  result = co_await steps::serial_send(link, command);
  if (result != ResultCode::ok) co_return transfer_failure(link, result, ResultCode::ack_error);
  uint8_t reply = 0;
  result = co_await steps::serial_receive(link, &reply, MODE_COMMAND_TIMEOUT);
  if (result != ResultCode::ok) co_return result;
  if (answered) *answered = true;
  co_return reply == ACK ? ResultCode::ok : reply == NAK ? ResultCode::function_failed : ResultCode::ack_error;
}

ResultCode contact_pager(Link& link) { return link_run(link, steps::contact_pager(link)); }

ResultCode enter_service_mode(Link& link) { return link_run(link, steps::enter_service_mode(link)); }

ResultCode send_mode_command(Link& link, uint8_t command, bool* answered) {
  return link_run(link, steps::send_mode_command(link, command, answered));
}
