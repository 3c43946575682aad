#include "fleet/bench_station.h"

#include "fleet/row_lines.h"
#include "fleet/row_log.h"
#include "link/link.h"
#include "operations/failure_text.h"
#include "platform/command_mode.h"
#include "platform/platform.h"
#include "settings/page_fields.h"

namespace {

constexpr char WAITING[] = "waiting for a pager", UNPLUG[] = "unplug the pager", WAITING_FOR_ROW[] = "waiting for a row";
// A station waiting for the operator or for a row sleeps until woken; this
// bound only makes it look again now and then.
constexpr int WOKEN_MS = 60000;

std::string pager_text(const PagerSettings& pager) {
  return "ESID " + esid_text(pager.esid) + ", capcodes " + capcode_text(pager.capcode_a) + " " +
         capcode_text(pager.capcode_b) + " " + capcode_text(pager.capcode_c);
}

// The row's line in the log: "done" (with F6's failure after it), the failure, or "interrupted".
std::string logged_text(const RowOutcome& outcome) {
  if (outcome.kind == RowOutcome::done) return outcome.returned ? "done" : "done; " + outcome.message;
  if (outcome.kind == RowOutcome::interrupted || command_interrupted()) return "interrupted";
  return outcome.message;
}

}  // namespace

BenchStation::BenchStation(int number, std::string port, StationHost& host, const SessionStarter& start)
    : number_(number), port_(std::move(port)), host_(host) {
  start(session_, port_, this);
  step_since_ms_ = clock_ms();
}

BenchStation::~BenchStation() {
  life_.reset();  // its frames first: nothing of the station is waited on afterwards
  session_.link.waiting = LinkWaiting{};
  session_stop(session_);
}

std::string BenchStation::name() const { return "station " + std::to_string(number_) + " (" + port_ + ")"; }

StationView BenchStation::view(int64_t now_ms) const {
  return {number_, port_, row_, step_, now_ms - step_since_ms_, last_, done_, row_number_};
}

void BenchStation::set_step(const std::string& text, const std::string& row, bool said) {
  if (text == step_ && row == row_) return;
  step_ = text;
  row_ = row;
  step_since_ms_ = clock_ms();
  progress_code_ = 0;
  host_.changed(*this, said);
}

void BenchStation::said(const std::string& text) {
  last_ = text;
  host_.message(name() + ": " + text);
}

void BenchStation::progress(ProgressCode code, int bank) {
  std::string text = message_text(progress_text(code), bank);
  bool new_step = static_cast<int>(code) != progress_code_;
  progress_code_ = static_cast<int>(code);
  step_ = text;
  step_since_ms_ = clock_ms();
  host_.changed(*this, new_step);
}

void BenchStation::outcome(ResultCode, const char*) {}

bool BenchStation::resume(int64_t now_us) {
  if (!life_) {
    life_.emplace(life());
    life_->start();
  } else if (!life_->done() && session_.link.waiting.resume && link_wait_over(session_.link, now_us)) {
    link_resume(session_.link);
  }
  return !life_->done();
}

void BenchStation::wake() {
  LinkWaiting& w = session_.link.waiting;
  if (w.resume && w.pause) w.until_us = 0;
}

void BenchStation::stop() {
  if (!in_row_) session_.link.cancel.cancel(command_interrupted() ? CancelCause::signal : CancelCause::operator_stop);
  wake();
}

bool BenchStation::command(char what) {
  bool failed = failed_row_.has_value();
  if ((what == GO && (failed || !ready_)) || (what != GO && !failed)) return false;
  command_ = what;
  wake();
  return true;
}

LinkTask<bool> BenchStation::until_woken() {
  co_await link_pause(session_.link, WOKEN_MS);
  co_return true;
}

LinkTask<bool> BenchStation::life() {
  if (host_.prompted())
    co_await answer_operator();
  else
    co_await probe_until_stopped();
  co_return true;
}

// Without --auto the station says it is ready, and the operator types its
// number once a pager is connected; after a failure, its number with r or s.
LinkTask<bool> BenchStation::answer_operator() {
  while (!host_.stopping() && (host_.rows_left() || host_.rows_under_way() || failed_row_)) {
    char what = command_;
    command_ = 0;
    if (what == SKIP) {
      host_.skip_row(*this, *failed_row_);
      failed_row_.reset();
      continue;
    }
    if (what == GO || what == RETRY) {
      ready_ = false;
      failed_row_ = co_await program_pager();
      if (failed_row_) set_step("waiting for " + std::to_string(number_) + " r or " + std::to_string(number_) + " s", "", false);
      continue;
    }
    if (!ready_ && !failed_row_ && host_.rows_left()) {
      ready_ = true;
      set_step("connect a pager, then type " + std::to_string(number_));
    }
    co_await until_woken();
  }
  set_step("stopped", "", false);
  co_return true;
}

// Under --auto: probe, program what comes, until the run stops or the port fails.
LinkTask<bool> BenchStation::probe_until_stopped() {
  while (!host_.stopping() && !broken_) {
    OperationResult failure;
    PagerPresence::Event event = operation_probe(session_, presence_, clock_ms(), failure);
    if (!failure.ok()) {
      broken_ = true;
      last_ = result_message(failure);
      set_step("stopped: " + last_, "", false);  // the message below says it, once
      host_.message(name() + ": " + last_ + "; the station stops");
      co_return false;
    }
    if (event == PagerPresence::Event::gone) {
      set_step(WAITING);
    } else if (event == PagerPresence::Event::arrived) {
      co_await program_pager();
      presence_.expect_unplug(clock_ms());
      set_step(UNPLUG);
    }
    if (host_.stopping()) break;
    int64_t left = presence_.deadline_ms() - clock_ms();
    co_await link_wait(session_.link, static_cast<int>(left < 0 ? 0 : left));
  }
  set_step("stopped", "", false);
  co_return true;
}

LinkTask<std::optional<size_t>> BenchStation::take(Session&) {
  for (;;) {
    std::optional<size_t> row = host_.take_row(*this);
    if (row) {
      const Plan& plan = *host_.rules().plan;
      in_row_ = true;
      row_number_ = *row + 1;
      session_.log.batch(plan.path, static_cast<int>(*row + 1));
      session_.log.bench(host_.run_id(), port_, plan_row_values(plan, *row));
      set_step("writing", "row " + std::to_string(*row + 1) + " (" + plan_row_name(plan, *row) + ")");
      co_return row;
    }
    // None waits, but one under way elsewhere may fail and come back.
    if (!host_.rows_under_way() || host_.stopping()) co_return std::nullopt;
    set_step(WAITING_FOR_ROW);
    co_await until_woken();
  }
}

LinkTask<std::optional<size_t>> BenchStation::program_pager() {
  if (!host_.rows_left() && !host_.rows_under_way()) {
    said("no row left for this pager");
    co_return std::nullopt;
  }
  session_.log.batch("", 0);
  session_.log.bench(host_.run_id(), port_, "");
  RowLines lines(session_, host_.log());
  RowOutcome outcome = co_await program_row(session_, host_.rules(), host_.memory(), *this);
  in_row_ = false;
  row_number_ = 0;
  std::string reason;
  if (!outcome.row) {
    if (outcome.kind == RowOutcome::failed || outcome.kind == RowOutcome::interrupted) {
      if (!host_.stopping()) said(outcome.message);
      co_await end_service_after(session_, outcome.result);
    } else {
      said(outcome.message);
    }
    if (!lines.append(reason)) host_.not_logged(*this, outcome, not_logged_text(false, 0, host_.log()->name(), reason));
    co_return std::nullopt;
  }
  const size_t row = *outcome.row;
  // A row that failed, or one a signal stopped the run after, leaves its pager in service mode.
  if (outcome.kind != RowOutcome::done || command_interrupted()) co_await end_service_after(session_, outcome.result);
  log_row(session_, outcome, logged_text(outcome));
  const bool programmed = outcome.kind == RowOutcome::done;
  if (!lines.append(reason))
    host_.not_logged(*this, outcome, not_logged_text(programmed, outcome.record.esid, host_.log()->name(), reason));
  // The row's own line first: what the bench says of its retry follows it.
  std::string row_text = "row " + std::to_string(row + 1) + " (" + plan_row_name(*host_.rules().plan, row) + ")";
  if (outcome.kind == RowOutcome::done) {
    ++done_;
    host_.message(name() + ": " + row_text + ": written and verified, ESID " + esid_text(outcome.record.esid) +
                  (outcome.returned ? "" : "; " + outcome.message));
    last_ = row_text + " done";
  } else {
    // A run that is ending offers nothing to answer.
    bool ending = host_.stopping() || command_interrupted();
    std::string next = ending             ? ""
                       : host_.prompted() ? "; " + std::to_string(number_) + " r retries, " + std::to_string(number_) +
                                                " s skips"
                                          : "; unplug the pager";
    std::string held = outcome.after_write ? outcome.after_write->text : pager_text(outcome.pager);
    host_.message(name() + ": " + row_text + (outcome.kind == RowOutcome::interrupted ? " interrupted: " : " failed: ") +
                  outcome.message + next + " (" + held + ")");
    last_ = row_text + (outcome.kind == RowOutcome::interrupted ? " interrupted" : " failed");
  }
  host_.row_ended(*this, outcome);
  session_.log.batch("", 0);
  session_.log.bench(host_.run_id(), port_, "");
  co_return outcome.kind == RowOutcome::done ? std::nullopt : outcome.row;
}
