// The pager operations: each claims the line once, for its whole exchange and
// the outcome it reports, and gives it back as the key-loop table says.
#include <cstdio>

#include "link/link.h"
#include "link/link_state.h"
#include "link/observer.h"
#include "link/protocol.h"
#include "operations/operations.h"
#include "operations/unverified_write.h"
#include "service_log/service_log.h"

namespace {

constexpr int ESID_BANK = 7;
constexpr int SERVICE_MODE_PAUSE_MS = 1000;  // between the pager's ACK to ENQ and the read

OperationResult result_of(ResultCode code, int bank = -1) {
  OperationResult r;
  r.code = code;
  r.bank = code == ResultCode::ok ? -1 : bank;
  if (code == ResultCode::serial_error) std::snprintf(r.reason, sizeof r.reason, "%s", serial_fault);
  return r;
}

OperationResult logged(const char* operation, const OperationResult& result, const PagerSettings* settings,
                       const int32_t* esid);

// An outcome told to the front end: logged first, as telling it on the
// screens waits for a key. What a half-done write left is the reason to show.
OperationResult logged_and_told(const char* operation, const OperationResult& result,
                                const PagerSettings* settings = nullptr) {
  logged(operation, result, settings, nullptr);
  if (result.held[0])
    report_outcome(result.code, result.held);
  else
    report_outcome(result.code);
  return result;
}

// The read of F3 and F5 with the line already claimed: record changed only by a whole read.
OperationResult read_into(const char* operation, PagerSettings& record, OptionImage& image,
                          const ContactLimit& limit) {
  int bank = -1;
  ResultCode code = read_options(image, &bank, limit);
  if (code == ResultCode::ok) {
    decode_options(record, image);
    return logged(operation, result_of(code), &record, &record.esid);
  }
  return logged_and_told(operation, result_of(code, bank));
}

// Every operation that reached the line leaves its line in the service log:
// what it wrote or read (settings), and the ESID when the pager gave one.
OperationResult logged(const char* operation, const OperationResult& result, const PagerSettings* settings,
                       const int32_t* esid) {
  std::string reason = result.reason;
  if (result.held[0]) reason += (reason.empty() ? "" : "; ") + std::string(result.held);
  service_log_operation(operation, port_device(port_digit), result_number(result.code), result_text(result.code),
                        reason.c_str(), settings, esid);
  return result;
}

}  // namespace

bool frames_agree(const PagerSettings& s) {
  int a = capcode_frame(s.capcode_a);
  return capcode_frame(s.capcode_b) == a && capcode_frame(s.capcode_c) == a && capcode_frame(s.capcode_d) == a;
}

bool operation_in_service_mode() { return service_mode != 0; }

OperationResult operation_service_on(PagerSettings& record, OptionImage& image, const ContactLimit& limit) {
  LineClaim claim;
  ResultCode code = enter_service_mode(limit);
  if (code != ResultCode::ok) {
    claim.keep();
    return logged_and_told("service-on", result_of(code));
  }
  delay_ms(SERVICE_MODE_PAUSE_MS);
  set_service_mode(true);
  return read_into("service-on", record, image, limit);
}

OperationResult operation_read(PagerSettings& record, OptionImage& image, const ContactLimit& limit) {
  LineClaim claim;
  return read_into("read", record, image, limit);
}

OperationResult operation_write(PagerSettings& record, OptionImage& image, const ContactLimit& limit) {
  LineClaim claim;
  if (!frames_agree(record)) {
    report_outcome(ResultCode::frame_mismatch);
    return result_of(ResultCode::frame_mismatch);
  }
  encode_options(record, image);
  OptionImage read_back;
  WriteStage stage;
  ResultCode code = write_options(image, read_back, &stage, limit);
  if (code != ResultCode::ok) {
    OperationResult result = result_of(code, stage.bank);
    std::snprintf(result.held, sizeof result.held, "%s", unverified_write_text(code, stage).c_str());
    return logged_and_told("write", result, &record);
  }
  decode_esid(record, read_back, ESID_OFFSET);
  return logged("write", result_of(code), &record, &record.esid);
}

OperationResult operation_service_off(const ContactLimit& limit) {
  LineClaim claim;
  ResultCode verdict = send_mode_command(EOT, nullptr, limit);
  OperationResult result = logged_and_told("service-off", result_of(verdict));
  set_service_mode(false);
  claim.keep();  // as at start-up: no keep-alive until an operation gives the line back
  return result;
}

OperationResult operation_generate_esid(PagerSettings& record, const ContactLimit& limit) {
  LineClaim claim;
  bool answered = false;
  ResultCode verdict = send_mode_command(GENERATE_ESID, &answered, limit);
  if (!answered) return logged_and_told("esid", result_of(verdict));
  report_outcome(verdict);
  // Whatever the verdict, the pager answered: its bank 7 is read, silently,
  // and used only when the whole bank came.
  uint8_t bank[BANK_BYTES];
  ResultCode code = serial_send(bank_command(BANK_READ, ESID_BANK));
  if (code == ResultCode::ok) code = read_bank(bank, 0);
  if (code == ResultCode::ok) decode_esid(record, bank, 0);
  const int32_t* esid = code == ResultCode::ok ? &record.esid : nullptr;
  if (verdict != ResultCode::ok) return logged("esid", result_of(verdict), nullptr, esid);
  return logged("esid", result_of(code, ESID_BANK), nullptr, esid);
}

void operation_select_port(char digit) {
  keepalive_run(clock_ms());  // the ticks so far belonged to the old port
  serial_close();
  port_digit = digit;
  serial_reopen();  // a failure is reported by the next operation, which tries again
}

OperationResult operation_open_port() { return result_of(serial_reopen()); }

OperationResult operation_service_on(PagerSettings& record, OptionImage& image) {
  return operation_service_on(record, image, ContactLimit{});
}
OperationResult operation_read(PagerSettings& record, OptionImage& image) {
  return operation_read(record, image, ContactLimit{});
}
OperationResult operation_write(PagerSettings& record, OptionImage& image) {
  return operation_write(record, image, ContactLimit{});
}
OperationResult operation_service_off() { return operation_service_off(ContactLimit{}); }
OperationResult operation_generate_esid(PagerSettings& record) { return operation_generate_esid(record, ContactLimit{}); }
