#include "fleet/row_routine.h"

#include <cstring>

#include "fleet/plan_check.h"
#include "link/link.h"
#include "operations/failure_text.h"
#include "operations/field_text.h"
#include "platform/command_mode.h"
#include "service_log/service_log.h"

namespace {

constexpr int LINE_SETTLE_MS = 100;  // a few bytes' time at 9600 bit/s, and the pager's own turnaround

// A failed step's outcome: interrupted when a signal ended it, with what a
// write broken off left in the pager.
bool failed_step(const OperationResult& result, RowOutcome& outcome) {
  if (result.ok() && !command_interrupted()) return false;
  outcome.result = result;
  outcome.kind = command_interrupted() ? RowOutcome::interrupted : RowOutcome::failed;
  outcome.message = failure_message(result);
  return true;
}

std::string pager_text(const PagerSettings& pager) {
  return "ESID " + esid_text(pager.esid) + ", capcodes " + capcode_text(pager.capcode_a) + " " +
         capcode_text(pager.capcode_b) + " " + capcode_text(pager.capcode_c);
}

// The pager is left as it is: a line in the log says why, F6, and the outcome says it too.
// A row refused for its values has its own row line; a pager refused has this one.
LinkTask<RowOutcome> leave_pager(Session& session, RowOutcome outcome) {
  if (outcome.kind != RowOutcome::refused) {
    ServiceLogEntry refused;
    refused.operation = "batch-refused";
    refused.device = session.link.device;
    refused.code_known = false;
    refused.text = outcome.message;
    service_log_take(refused, outcome.pager);
    service_log_write(session.log, refused);
  }
  OperationResult off = co_await steps::operation_service_off(session);
  if (command_interrupted()) failed_step(off, outcome);
  co_return outcome;
}

}  // namespace

void RunMemory::programmed(const PagerSettings& record, size_t row) {
  written_.push_back({row, record.esid, {record.capcode_a, record.capcode_b, record.capcode_c}});
}

long RunMemory::held_row(const RunRules& rules, const PagerSettings& pager) const {
  for (const Written& w : written_)
    if (w.esid == pager.esid && w.capcode[0] == pager.capcode_a && w.capcode[1] == pager.capcode_b &&
        w.capcode[2] == pager.capcode_c)
      return static_cast<long>(w.row);
  for (size_t r = 0; r < rules.logged_done.size(); ++r) {
    if (!rules.logged_done[r]) continue;
    PagerSettings with_row = pager;
    if (assignment_error(with_row, plan_row_assignments(*rules.plan, r)).empty() &&
        std::memcmp(&with_row, &pager, sizeof pager) == 0)
      return static_cast<long>(r);
  }
  return -1;
}

LinkTask<std::optional<size_t>> FixedRow::take(Session&) { co_return row_; }

PagerSettings intended_settings(const RunRules& rules, size_t row) {
  PagerSettings record{};
  load_defaults(record);
  if (rules.base) record = *rules.base;
  assignment_error(record, plan_row_assignments(*rules.plan, row));
  return record;
}

std::string not_returned_text(const OperationResult& off) {
  return "the pager did not return to operation mode (" + failure_line(off) + "): kpap service off";
}

LinkTask<OperationResult> end_service_after(Session& session, const OperationResult& failure) {
  if (!operation_in_service_mode(session)) co_return OperationResult{};
  if (failure.code == ResultCode::syn_timeout || failure.code == ResultCode::serial_error) co_return OperationResult{};
  // Replies to the exchange broken off may still be on their way: let them
  // come, so that the first send of F6 drops them instead of taking them as answers.
  co_await link_pause(session.link, LINE_SETTLE_MS);
  ContactLimit& contact = session.link.contact;
  const int attempts = contact.attempts;
  contact.attempts = 1;
  OperationResult off = co_await steps::operation_service_off(session);
  contact.attempts = attempts;
  co_return off;
}

LinkTask<RowOutcome> program_row(Session& session, const RunRules& rules, RunMemory& memory, RowSource& rows) {
  RowOutcome outcome;
  load_defaults(outcome.pager);
  OptionImage image;
  if (failed_step(co_await steps::operation_service_on(session, outcome.pager, image), outcome)) co_return outcome;
  outcome.read = true;
  outcome.record = outcome.pager;

  long held = memory.held_row(rules, outcome.pager);
  if (held >= 0) {
    outcome.kind = RowOutcome::same_pager;
    outcome.same_as_row = static_cast<size_t>(held);
    outcome.message = "this is the pager of row " + std::to_string(held + 1) + " (ESID " +
                      esid_text(outcome.pager.esid) + "): connect the next pager";
    co_return co_await leave_pager(session, std::move(outcome));
  }
  if (!rules.any_pager && outcome.pager.capcode_a != rules.blank_capcode && !memory.failed_here(outcome.pager.esid)) {
    outcome.kind = RowOutcome::not_blank;
    outcome.message = "not a blank pager (" + pager_text(outcome.pager) + "): left as it is until unplugged";
    co_return co_await leave_pager(session, std::move(outcome));
  }
  outcome.row = co_await rows.take(session);
  if (!outcome.row) {
    outcome.kind = RowOutcome::no_row;
    outcome.message = "no row left for this pager";
    co_return co_await leave_pager(session, std::move(outcome));
  }
  const size_t row = *outcome.row;

  PagerSettings record = rules.base ? *rules.base : outcome.pager;
  std::string refused = assignment_error(record, plan_row_assignments(*rules.plan, row));
  if (refused.empty()) refused = frame_refusal(record);
  if (!refused.empty()) {
    outcome.kind = RowOutcome::refused;
    outcome.message = refused;
    outcome.record = record;
    outcome.record.esid = outcome.pager.esid;
    co_return co_await leave_pager(session, std::move(outcome));
  }
  OptionImage before_image;
  std::memcpy(before_image, image, IMAGE_BYTES);
  OperationResult written = co_await steps::operation_write(session, record, image);
  // A signal during the banks lets the write finish: judged by its result alone.
  if (!written.ok()) {
    outcome.record = record;
    outcome.record.esid = outcome.pager.esid;  // the pager keeps its own
    failed_step(written, outcome);
    // What the pager holds now names it: read back when it answers, else by the banks written.
    if (written.stage.bank >= 0) {
      if (command_interrupted())
        outcome.after_write = pager_after_write_by_banks(written, outcome.pager, before_image, record);
      else
        outcome.after_write =
            co_await steps::operation_read_after_write(session, written, outcome.pager, before_image, record);
    }
    if (outcome.kind != RowOutcome::interrupted) memory.failed_on(outcome.pager.esid);
    co_return outcome;
  }
  outcome.record = record;
  outcome.kind = RowOutcome::done;
  outcome.result = written;
  memory.programmed(record, row);
  if (command_interrupted()) co_return outcome;  // the run stops, and ends service mode as it does
  // Written and verified: the row is done even if the pager does not hear F6
  // (it falls back to operation mode after its own time-out).
  OperationResult off = co_await steps::operation_service_off(session);
  outcome.result = off;
  outcome.returned = off.ok();
  if (!off.ok()) outcome.message = not_returned_text(off);
  co_return outcome;
}
