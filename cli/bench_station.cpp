#include "cli/bench_station.h"

#include <cstdio>

#include "cli/file_commands.h"
#include "cli/pager_session.h"
#include "operations/operations.h"
#include "operations/pager_probe.h"
#include "platform/command_mode.h"
#include "platform/platform.h"
#include "service_log/service_log.h"
#include "settings/page_fields.h"

namespace {

constexpr char WAITING[] = "waiting for a pager", UNPLUG[] = "unplug the pager", WAITING_FOR_ROW[] = "waiting for a row";
constexpr int ROW_LOOK_MS = 250;  // how often a pager waiting for a row looks again

std::string pager_text(const PagerSettings& pager) {
  return "ESID " + esid_text(pager.esid) + ", capcodes " + capcode_text(pager.capcode_a) + " " +
         capcode_text(pager.capcode_b) + " " + capcode_text(pager.capcode_c);
}

// After a contact time-out or a port fault nothing is there to hear F6.
bool pager_can_hear(ResultCode code) { return code != ResultCode::syn_timeout && code != ResultCode::serial_error; }

}  // namespace

std::string BenchStation::name() const { return "station " + std::to_string(number_) + " (" + port_ + ")"; }

StationView BenchStation::view(int64_t now_ms) const {
  return {number_, port_, row_, step_, now_ms - step_since_ms_, last_, done_};
}

// The same text and row change nothing, so polling loops may call this on every turn without
// restarting the step's seconds or printing another line. Zeroing progress_code_ makes the next
// progress report count as a new step.
void BenchStation::set_step(const std::string& text, const std::string& row, bool said) {
  if (text == step_ && row == row_) return;
  step_ = text;
  row_ = row;
  step_since_ms_ = clock_ms();
  progress_code_ = 0;
  host_.changed(*this, said);
}

// A repeated code means that only the bank moved on: the text and seconds are renewed, but the
// host is told it is no new step. row_ stays, so the row under way is still shown.
void BenchStation::progress(ProgressCode code, int bank) {
  std::string text = message_text(progress_text(code), bank);
  bool new_step = static_cast<int>(code) != progress_code_;
  progress_code_ = static_cast<int>(code);
  step_ = text;
  step_since_ms_ = clock_ms();
  host_.changed(*this, new_step);
}

// Nothing to do here: the station reads results from the OperationResult each operation returns.
void BenchStation::outcome(ResultCode, const char*) {}

BenchStation::BenchStation(int number, std::string port, StationHost& host)
    : number_(number), port_(std::move(port)), host_(host), fiber_(run, this) {
  command_session_start(session_, port_, this);
  step_since_ms_ = clock_ms();
}

BenchStation::~BenchStation() { session_stop(session_); }

void BenchStation::run(void* self) {
  auto* station = static_cast<BenchStation*>(self);
  if (station->host_.prompted())
    station->answer_operator();
  else
    station->probe_until_stopped();
}

// GO is accepted only when ready_ is set and no failed row waits, RETRY and SKIP only while one
// does. The letter is merely stored; answer_operator acts on it in the station's own fiber.
bool BenchStation::command(char what) {
  bool failed = failed_row_.has_value();
  if ((what == GO && (failed || !ready_)) || (what != GO && !failed)) return false;
  command_ = what;
  return true;
}

// The station's life without --auto: it says it is ready, and the operator
// types its number once a pager is connected; after a failure, its number
// with r or s.
void BenchStation::answer_operator() {
  // Rows under way elsewhere keep the loop going with an empty queue, since one that fails may
  // come back to be taken.
  while (!host_.stopping() && (host_.rows_left() || host_.rows_under_way() || failed_row_)) {
    char what = command_;
    command_ = 0;
    if (what == SKIP) {
      host_.skip_row(*this, *failed_row_);
      failed_row_.reset();
    } else if (what == GO || what == RETRY) {
      ready_ = false;
      failed_row_ = program_pager();
      // Not said as an event, because program_pager's failure message already named the r and s
      // answers.
      if (failed_row_) set_step("waiting for " + std::to_string(number_) + " r or " + std::to_string(number_) + " s", "", false);
    } else if (!ready_ && !failed_row_ && host_.rows_left()) {
      ready_ = true;
      set_step("connect a pager, then type " + std::to_string(number_));
    }
    wait_port_or_key(nullptr, ROW_LOOK_MS);
  }
  set_step("stopped", "", false);
}

bool BenchStation::resume() {
  fiber_.resume();
  return !fiber_.finished();
}

// The station's life in its fiber: probe, program what comes, until the run
// stops or the port fails. Each wait lets the other stations go on.
void BenchStation::probe_until_stopped() {
  while (!host_.stopping() && !broken_) {
    int64_t next = step(clock_ms());
    if (broken_ || host_.stopping()) break;
    // step() may have programmed a whole pager, so the clock is read again. A deadline of 5000
    // seen at 5200 leaves -200, which becomes a wait of 0.
    int64_t left = next - clock_ms();
    wait_port_or_key(session_.link.port, static_cast<int>(left < 0 ? 0 : left));
  }
  // A broken station keeps the step that tells why it stopped.
  if (!broken_) set_step("stopped", "", false);
}

int64_t BenchStation::step(int64_t now_ms) {
  OperationResult failure;
  PagerPresence::Event event = operation_probe(session_, presence_, now_ms, failure);
  if (!failure.ok()) {
    broken_ = true;
    last_ = result_message(failure);
    set_step("stopped: " + last_);
    host_.message(name() + ": " + last_ + "; the station stops");
    return -1;
  }
  if (event == PagerPresence::Event::gone) {
    set_step(WAITING);
  } else if (event == PagerPresence::Event::arrived) {
    program_pager();
    // Done whatever program_pager's result, and with a fresh clock reading, as now_ms dates from
    // before the programming.
    presence_.expect_unplug(clock_ms());
    set_step(UNPLUG);
  }
  return presence_.deadline_ms();
}

void BenchStation::end_service_after(ResultCode failure) {
  if (!session_.link.service_mode || !pager_can_hear(failure)) return;
  // A signal that broke off the operation has had its say: F6 still goes out.
  session_.link.cancel.clear();
  operation_service_off(session_);
}

// F6 for a pager the station leaves as it is, saying why.
void BenchStation::return_pager(const std::string& why) {
  host_.message(name() + ": " + why);
  last_ = why;
  operation_service_off(session_);
}

void BenchStation::stop() {
  if (!in_row_) session_.link.cancel.cancel(command_interrupted() ? CancelCause::signal : CancelCause::operator_stop);
}

// Returns a row only when its write failed. A finished row, an unreadable or refused pager and an
// empty queue all give nullopt.
std::optional<size_t> BenchStation::program_pager() {
  if (!host_.rows_left()) {
    host_.message(name() + ": no row left for this pager");
    return std::nullopt;
  }
  // Row 0 and empty values: the read belongs to no row yet.
  session_.log.batch("", 0);
  session_.log.bench(host_.run_id(), port_, "");
  PagerSettings pager;
  load_defaults(pager);
  OptionImage image;
  OperationResult read = operation_service_on(session_, pager, image);
  if (!read.ok()) {
    last_ = result_message(read);
    // A read that stop() broke off is not announced as a failure.
    if (!host_.stopping()) host_.message(name() + ": " + last_);
    end_service_after(read.code);
    return std::nullopt;
  }
  if (const ProgrammedPager* earlier = host_.programmed(pager)) {
    return_pager("this is the pager of row " + std::to_string(earlier->row + 1) + " (ESID " + esid_text(pager.esid) +
                 "): connect the next pager");
    return std::nullopt;
  }
  // A pager that a row failed on is let through even if capcode A is no longer the blank one, as
  // the broken-off write may have changed it.
  if (!host_.writes_any_pager() && pager.capcode_a != host_.blank_capcode() && !host_.failed_here(pager.esid)) {
    return_pager("not a blank pager (" + pager_text(pager) + "): left as it is until unplugged");
    return std::nullopt;
  }
  // No row waits, but one under way elsewhere may fail and come back: the
  // pager stays in service mode (the keep-alive goes on) until the run ends.
  std::optional<size_t> row;
  // The row is claimed only after the pager has passed the checks, so a refused pager uses up
  // none.
  while (!(row = host_.take_row(*this)) && host_.rows_under_way() && !host_.stopping()) {
    set_step(WAITING_FOR_ROW);
    wait_port_or_key(nullptr, ROW_LOOK_MS);
  }
  if (!row) {
    return_pager("no row left for this pager");
    return std::nullopt;
  }
  // Set before the first exchange of the write and cleared after the last, as stop() relies on it.
  in_row_ = true;
  row_number_ = *row + 1;
  BenchRowOutcome outcome = write_row(pager, *row);
  row_number_ = 0;
  in_row_ = false;
  host_.row_ended(*this, *row, outcome);
  std::string row_text = "row " + std::to_string(*row + 1) + " (" + plan_row_name(host_.plan(), *row) + ")";
  if (outcome.done) {
    ++done_;
    last_ = row_text + " done";
    host_.message(name() + ": " + row_text + ": written and verified, ESID " + esid_text(outcome.record.esid));
  } else {
    last_ = row_text + " failed";
    std::string next = host_.prompted() ? std::to_string(number_) + " r retries, " + std::to_string(number_) + " s skips"
                                        : "unplug the pager";
    host_.message(name() + ": " + row_text + " failed: " + outcome.message + "; " + next + " (" + pager_text(pager) +
                  ")");
  }
  // Cleared only now because row_ended releases the claim through this same log context.
  session_.log.batch("", 0);
  session_.log.bench(host_.run_id(), port_, "");
  return outcome.done ? std::nullopt : row;
}

// The template and the row onto the pager read, written and verified, then F6.
BenchRowOutcome BenchStation::write_row(PagerSettings& pager, size_t row) {
  const Plan& plan = host_.plan();
  std::string row_text = "row " + std::to_string(row + 1) + " (" + plan_row_name(plan, row) + ")";
  session_.log.batch(plan.path, static_cast<int>(row + 1));
  session_.log.bench(host_.run_id(), port_, plan_row_values(plan, row));
  set_step("writing", row_text);
  BenchRowOutcome outcome;
  outcome.record = pager;
  outcome.esid_known = true;
  outcome.esid = pager.esid;
  PagerSettings& record = outcome.record;
  // The template replaces all that was read, ESID included, and the row's values then go over it.
  // Without a template the pager's own settings are the base.
  if (const PagerSettings* templ = host_.template_settings()) record = *templ;
  std::string refused = assignment_error(record, plan_row_assignments(plan, row));
  OperationResult result;
  if (refused.empty()) {
    OptionImage image;
    result = operation_write(session_, record, image);
    // F6 follows only a good write, and the row counts as done only if both succeed.
    if (result.ok()) result = operation_service_off(session_);
    outcome.done = result.ok();
    if (!result.ok()) outcome.message = result_message(result);
    if (result.held[0]) outcome.message += "; " + std::string(result.held);
  } else {
    outcome.message = refused;
  }
  if (!outcome.done) {
    outcome.record.esid = pager.esid;  // the pager keeps its own
    // A refused value never reached the link, so ok is passed: the pager can still hear F6.
    end_service_after(refused.empty() ? result.code : ResultCode::ok);
  }
  ServiceLogEntry entry;
  entry.operation = "batch-row";
  entry.device = device();
  // 0 for done, -1 with code_known false for a refused value, otherwise the number of the
  // operation that failed.
  entry.code = outcome.code = outcome.done ? 0 : refused.empty() ? result_number(result.code) : -1;
  entry.code_known = refused.empty();
  entry.text = outcome.done ? "done" : command_interrupted() ? "interrupted" : outcome.message;
  service_log_take(entry, outcome.record);
  service_log_write(session_.log, entry);
  return outcome;
}
