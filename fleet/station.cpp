#include "fleet/station.h"

#include <cstring>

#include "fleet/plan_check.h"
#include "operations/failure_text.h"
#include "operations/field_text.h"
#include "platform/command_mode.h"

Station::Station(Session& session, const Plan& plan, const PagerSettings* base, std::vector<bool> done_before)
    : session_(session), plan_(plan), base_(base), done_before_(std::move(done_before)) {}

PagerSettings Station::intended(size_t row) const {
  PagerSettings record{};
  load_defaults(record);
  if (base_) record = *base_;
  assignment_error(record, plan_row_assignments(plan_, row));
  return record;
}

long Station::programmed_row(const PagerSettings& read) const {
  for (const Written& w : written_)
    if (w.esid == read.esid && w.capcode[0] == read.capcode_a && w.capcode[1] == read.capcode_b &&
        w.capcode[2] == read.capcode_c)
      return static_cast<long>(w.row);
  for (size_t r = 0; r < done_before_.size(); ++r) {
    if (!done_before_[r]) continue;
    PagerSettings with_row = read;
    if (assignment_error(with_row, plan_row_assignments(plan_, r)).empty() &&
        std::memcmp(&with_row, &read, sizeof read) == 0)
      return static_cast<long>(r);
  }
  return -1;
}

bool Station::step(const OperationResult& result, RowOutcome& outcome) const {
  if (result.ok() && !command_interrupted()) return true;
  outcome.result = result;
  outcome.kind = command_interrupted() ? RowOutcome::interrupted : RowOutcome::failed;
  outcome.message = failure_message(result);  // with what a write broken off left in the pager
  return false;
}

RowOutcome Station::program(size_t row) {
  RowOutcome outcome;
  outcome.record = intended(row);
  Session& session = session_;
  PagerSettings read{};
  load_defaults(read);
  OptionImage image;
  if (!step(operation_service_on(session, read, image), outcome)) return outcome;

  long earlier = programmed_row(read);
  if (earlier >= 0) {
    outcome.kind = RowOutcome::same_pager;
    outcome.same_as_row = static_cast<size_t>(earlier);
    outcome.record = read;
    outcome.esid_known = true;
    step(operation_service_off(session), outcome);
    return outcome;
  }

  PagerSettings record = base_ ? *base_ : read;
  std::string refused = assignment_error(record, plan_row_assignments(plan_, row));
  if (refused.empty()) refused = frame_refusal(record);
  if (!refused.empty()) {
    outcome.kind = RowOutcome::refused;
    outcome.message = refused;
    if (!step(operation_service_off(session), outcome) && outcome.kind != RowOutcome::interrupted) {
      outcome.kind = RowOutcome::refused;
      outcome.message = refused;
    }
    return outcome;
  }
  outcome.record = record;
  OperationResult written = operation_write(session, outcome.record, image);
  // A signal during the banks lets the write finish: judged by its result alone.
  if (!written.ok()) {
    step(written, outcome);
    return outcome;
  }
  outcome.esid_known = true;
  written_.push_back({row, outcome.record.esid, {outcome.record.capcode_a, outcome.record.capcode_b, outcome.record.capcode_c}});
  outcome.kind = RowOutcome::done;
  outcome.result = written;
  if (command_interrupted()) return outcome;  // the batch stops, and ends service mode as it does
  // Written and verified: the row is done even if the pager does not hear F6
  // (it falls back to operation mode after its own time-out).
  OperationResult off = operation_service_off(session);
  outcome.result = off;
  outcome.message = off.ok() ? "" : "not returned to operation mode: " + failure_line(off);
  return outcome;
}
