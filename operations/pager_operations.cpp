// The pager operations: each claims the line once, for its whole exchange and
// the outcome it reports, and gives it back as the key-loop table says.
#include <cstdio>

#include "link/link.h"
#include "link/link_state.h"
#include "link/observer.h"
#include "link/protocol.h"
#include "operations/failure_text.h"
#include "operations/operations.h"
#include "operations/unverified_write.h"
#include "service_log/service_log.h"

namespace {

constexpr int ESID_BANK = 7;
constexpr int SERVICE_MODE_PAUSE_MS = 1000;  // between the pager's ACK to ENQ and the read

// The line for one operation, with the link's cancel token cleared: a
// Ctrl-B or signal ends the operation it came in.
class Claim : public LineClaim {
 public:
  explicit Claim(Link& link) : LineClaim(link) { link.cancel.clear(); }
};

OperationResult result_of(const Link& link, ResultCode code, int bank = -1) {
  OperationResult r;
  r.code = code;
  r.bank = code == ResultCode::ok ? -1 : bank;
  if (failure_has_reason(link, code)) r.reason = link.serial_fault;
  r.stopped = code == ResultCode::ctrl_b && link.cancel.cause() == CancelCause::operator_stop;
  return r;
}

constexpr char WRITTEN_AND_VERIFIED[] = "written and verified";

// The pager's ESID as read, or, with read nullptr, nothing known of the pager
// any more: a failed contact or another port may put another pager there.
void remember_esid(Session& session, const int32_t* read) {
  session.esid_known = read != nullptr;
  session.esid = read ? *read : 0;
}

const int32_t* known_esid(const Session& session) { return session.esid_known ? &session.esid : nullptr; }

// Every operation that reached the line leaves its line in the service log:
// what it wrote or read (settings), and the ESID when the pager gave one.
// text: the line's own text for a success, else the result's.
OperationResult logged(Session& session, const char* operation, const OperationResult& result,
                       const PagerSettings* settings, const int32_t* esid, const char* text = nullptr) {
  const Link& link = session.link;
  bool interrupted = result.code == ResultCode::ctrl_b && link.cancel.cause() == CancelCause::signal;
  std::string reason = result.reason;
  if (result.held[0]) reason += (reason.empty() ? "" : "; ") + std::string(result.held);
  if (result.stopped)
    text = STOPPED_BY_OPERATOR;
  else if (!text || !result.ok())
    text = result_text(result.code);
  service_log_operation(session.log, {operation, link.device.c_str(), result_number(result.code), text,
                                      reason.c_str(), interrupted, settings, esid});
  if (result.code == ResultCode::syn_timeout || result.code == ResultCode::serial_error) remember_esid(session, nullptr);
  return result;
}

// An outcome told to the front end: logged first, as telling it on the
// screens waits for a key. What a half-done write left is the reason to show.
OperationResult logged_and_told(Session& session, const char* operation, const OperationResult& result,
                                const PagerSettings* settings = nullptr, const int32_t* esid = nullptr) {
  logged(session, operation, result, settings, esid);
  if (result.held[0])
    report_outcome(session.link, result.code, result.held);
  else
    report_outcome(session.link, result.code);
  return result;
}

// The read of F3 and F5 with the line already claimed: record changed only by a whole read.
LinkTask<OperationResult> read_into(Session& session, const char* operation, PagerSettings& record,
                                    OptionImage& image) {
  int bank = -1;
  ResultCode code = co_await steps::read_options(session.link, image, &bank);
  if (code == ResultCode::ok) {
    decode_options(record, image);
    remember_esid(session, &record.esid);
    co_return logged(session, operation, result_of(session.link, code), &record, &record.esid);
  }
  co_return logged_and_told(session, operation, result_of(session.link, code, bank), nullptr, known_esid(session));
}

}  // namespace

bool frames_agree(const PagerSettings& s) {
  int a = capcode_frame(s.capcode_a);
  return capcode_frame(s.capcode_b) == a && capcode_frame(s.capcode_c) == a && capcode_frame(s.capcode_d) == a;
}

bool operation_in_service_mode(const Session& session) { return session.link.service_mode != 0; }

LinkTask<OperationResult> steps::operation_service_on(Session& session, PagerSettings& record, OptionImage& image) {
  Link& link = session.link;
  Claim claim(link);
  remember_esid(session, nullptr);  // a pager put into service mode may be another
  ResultCode code = co_await steps::enter_service_mode(link);
  if (code != ResultCode::ok) {
    claim.keep();
    co_return logged_and_told(session, "service-on", result_of(link, code));
  }
  co_await link_pause(link, SERVICE_MODE_PAUSE_MS);
  set_service_mode(link, true);
  co_return co_await read_into(session, "service-on", record, image);
}

LinkTask<OperationResult> steps::operation_read(Session& session, PagerSettings& record, OptionImage& image) {
  Claim claim(session.link);
  co_return co_await read_into(session, "read", record, image);
}

LinkTask<OperationResult> steps::operation_write(Session& session, PagerSettings& record, OptionImage& image) {
  Link& link = session.link;
  Claim claim(link);
  if (!frames_agree(record)) {
    report_outcome(link, ResultCode::frame_mismatch);
    co_return result_of(link, ResultCode::frame_mismatch);
  }
  encode_options(record, image);
  OptionImage read_back;
  WriteStage stage;
  ResultCode code = co_await steps::write_options(link, image, read_back, &stage);
  if (code != ResultCode::ok) {
    OperationResult result = result_of(link, code, stage.bank);
    result.stage = stage;
    std::snprintf(result.held, sizeof result.held, "%s", unverified_write_text(code, stage).c_str());
    co_return logged_and_told(session, "write", result, &record, known_esid(session));
  }
  decode_esid(record, read_back, ESID_OFFSET);
  remember_esid(session, &record.esid);
  co_return logged(session, "write", result_of(link, code), &record, &record.esid, WRITTEN_AND_VERIFIED);
}

LinkTask<OperationResult> steps::operation_service_off(Session& session) {
  Link& link = session.link;
  Claim claim(link);
  ResultCode verdict = co_await steps::send_mode_command(link, EOT);
  OperationResult result = logged_and_told(session, "service-off", result_of(link, verdict), nullptr, known_esid(session));
  remember_esid(session, nullptr);  // out of service mode, the pager may be unplugged
  set_service_mode(link, false);
  claim.keep();  // as at start-up: no keep-alive until an operation gives the line back
  co_return result;
}

namespace {

// The ESID prompt's F1 in two steps on a line already claimed. The command's
// verdict is logged before it is told (the screens then wait for a key
// between the steps); answered: whether the pager answered it at all.
LinkTask<OperationResult> esid_command(Session& session, bool& answered) {
  ResultCode verdict = co_await steps::send_mode_command(session.link, GENERATE_ESID, &answered);
  co_return logged_and_told(session, "esid", result_of(session.link, verdict));
}

// Whatever the verdict, the pager answered: its bank 7 is read, and used
// only when the whole bank came; a read that breaks off is told like any
// other failure. The ESID it made goes in a line of its own.
LinkTask<OperationResult> esid_read(Session& session, PagerSettings& record) {
  Link& link = session.link;
  report_progress(link, ProgressCode::reading_bank, ESID_BANK);
  uint8_t bank[BANK_BYTES];
  ResultCode code = co_await steps::serial_send(link, bank_command(BANK_READ, ESID_BANK));
  if (code == ResultCode::ok) code = co_await steps::read_bank(link, bank, 0);
  if (code == ResultCode::ok) code = co_await steps::serial_quiet(link);
  code = transfer_failure(link, code, ResultCode::read_error);
  if (code == ResultCode::ok) decode_esid(record, bank, 0);
  const int32_t* esid = code == ResultCode::ok ? &record.esid : nullptr;
  remember_esid(session, esid);
  OperationResult read = logged(session, "esid-read", result_of(link, code, ESID_BANK), nullptr, esid);
  if (code != ResultCode::ok) report_outcome(link, code);
  co_return read;
}

}  // namespace

LinkTask<OperationResult> steps::operation_generate_esid(Session& session, PagerSettings& record) {
  Claim claim(session.link);
  bool answered = false;
  OperationResult told = co_await esid_command(session, answered);
  if (!answered) co_return told;
  OperationResult read = co_await esid_read(session, record);
  co_return told.ok() ? read : told;
}

OperationResult operation_service_on(Session& session, PagerSettings& record, OptionImage& image) {
  return link_run(session.link, steps::operation_service_on(session, record, image));
}

OperationResult operation_read(Session& session, PagerSettings& record, OptionImage& image) {
  return link_run(session.link, steps::operation_read(session, record, image));
}

OperationResult operation_write(Session& session, PagerSettings& record, OptionImage& image) {
  return link_run(session.link, steps::operation_write(session, record, image));
}

OperationResult operation_service_off(Session& session) {
  return link_run(session.link, steps::operation_service_off(session));
}

OperationResult operation_generate_esid(Session& session, PagerSettings& record, void (*verdict_told)(void*),
                                        void* context) {
  Claim claim(session.link);  // held across both steps and the call between them
  bool answered = false;
  OperationResult told = link_run(session.link, esid_command(session, answered));
  if (verdict_told) verdict_told(context);
  if (!answered) return told;
  OperationResult read = link_run(session.link, esid_read(session, record));
  return told.ok() ? read : told;
}

void operation_select_port(Session& session, const char* device) {
  Link& link = session.link;
  keepalive_run(link, clock_ms());  // the ticks so far belonged to the old port
  serial_close(link);
  remember_esid(session, nullptr);
  link.device = device;
  serial_reopen(link);  // a failure is reported by the next operation, which tries again
}

OperationResult operation_open_port(Session& session) { return result_of(session.link, serial_reopen(session.link)); }
