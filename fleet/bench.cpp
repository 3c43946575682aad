#include "fleet/bench.h"

#include <algorithm>

#include "fleet/row_log.h"
#include "link/link.h"
#include "platform/append_file.h"
#include "platform/command_mode.h"
#include "platform/platform.h"

namespace {

constexpr int64_t OPERATOR_LOOK_MS = 250;  // how often typed input is looked at where it wakes nothing

}  // namespace

Bench::Bench(const RunRules& rules, const std::vector<size_t>& rows, const BenchSetup& setup, BenchObserver& observer)
    : rules_(rules),
      queue_(rows),
      observer_(observer),
      prompted_(setup.prompted),
      log_(setup.log) {
  std::vector<std::string> ports = setup.ports;
  if (ports.empty()) ports.push_back("COM1");
  for (size_t i = 0; i < ports.size(); ++i) {
    stations_.push_back(std::make_unique<BenchStation>(static_cast<int>(i + 1), ports[i], *this, setup.start_session));
    Session& session = stations_.back()->session();
    session.log.choice = setup.log_choice;
    if (setup.contact_timeout > 0) session.link.contact.seconds = setup.contact_timeout;
  }
}

Bench::~Bench() = default;

bool Bench::stopping() const { return stopping_ || command_interrupted(); }

ClaimRequest Bench::claim_request(BenchStation& station, size_t row) const {
  ClaimRequest request;
  request.plan = rules_.plan->path;
  request.row = static_cast<int>(row + 1);
  request.key.values = plan_row_values(*rules_.plan, row);
  request.station = station.port();
  request.device = station.device();
  request.front_end = station.session().log.front_end;
  return request;
}

std::optional<size_t> Bench::take_row(BenchStation& station) {
  const Plan& plan = *rules_.plan;
  for (;;) {
    if (log_away()) return std::nullopt;  // the rows wait until the log is there again
    std::optional<size_t> row = queue_.take();
    if (!row) return std::nullopt;
    if (!log_) return row;  // no log, so no other run can share the rows: nothing to claim
    ClaimRequest request = claim_request(station, *row);
    // How many rows of the same values this run may still program: those of
    // the plan, less those done before.
    for (size_t r : queue_.all())
      if (plan_row_values(plan, r) == request.key.values) ++request.available;
    ServiceLogContext& log = station.session().log;
    log.batch(plan.path, request.row);
    log.bench(run_id(), station.port(), request.key.values);
    ClaimResult claim = log_->claim(request);
    if (claim.outcome == ClaimOutcome::claimed) {
      if (claim.taken_over) observer_.taken_over(*this, station, *row, *claim.taken_over);
      if (first_row_ms_ < 0) first_row_ms_ = clock_ms();
      return row;
    }
    if (claim.outcome == ClaimOutcome::unreachable || log_away()) {
      queue_.returned(*row);
      keep_log(clock_ms());
      return std::nullopt;
    }
    queue_.dropped(*row);
    if (claim.outcome == ClaimOutcome::taken) {
      message("row " + std::to_string(*row + 1) + " (" + plan_row_name(plan, *row) + "): taken by another kpap, passed over");
      continue;
    }
    message("cannot claim rows: service log " + service_log_text(log_->name()) + ": " + service_log_text(claim.reason));
    stopping_ = true;
    wake_all();
    return std::nullopt;
  }
}

void Bench::row_ended(BenchStation& station, const RowOutcome& outcome) {
  const size_t row = *outcome.row;
  std::string unwritten;
  if (log_ && !log_->release(claim_request(station, row), unwritten))
    message("service log " + service_log_text(log_->name()) + ": " + service_log_text(unwritten));
  observer_.row_ended(*this, station, outcome);
  if (outcome.kind == RowOutcome::done) {
    queue_.done(row);
  } else if (outcome.kind == RowOutcome::interrupted || command_interrupted()) {
    queue_.dropped(row);
  } else if (outcome.kind == RowOutcome::refused) {
    queue_.refused(row);
    message("row " + std::to_string(row + 1) + " (" + plan_row_name(*rules_.plan, row) + "): refused, left");
  } else if (!queue_.failed(row)) {
    message("row " + std::to_string(row + 1) + " (" + plan_row_name(*rules_.plan, row) + "): failed twice, left");
  }
  // A row back in the queue, or none left: a station waiting for one looks again.
  wake_all();
}

void Bench::not_logged(BenchStation& station, const RowOutcome& outcome, const std::string& text) {
  log_failed_ = true;
  observer_.not_logged(*this, station, outcome, text);
  // No further row starts; rows under way end first.
  stopping_ = true;
  for (const auto& s : stations_) s->stop();
}

void Bench::skip_row(BenchStation& station, size_t row) {
  queue_.skip(row);
  RowOutcome skipped;
  skipped.row = row;
  skipped.record = intended_settings(rules_, row);
  Session& session = station.session();
  session.log.batch(rules_.plan->path, static_cast<int>(row + 1));
  session.log.bench(run_id(), station.port(), plan_row_values(*rules_.plan, row));
  log_row(session, skipped, "skipped");
  session.log.batch("", 0);
  session.log.bench(run_id(), station.port(), "");
  message("row " + std::to_string(row + 1) + " (" + plan_row_name(*rules_.plan, row) + "): skipped");
  wake_all();
}

bool Bench::command(int number, char what) {
  if (number < 1 || static_cast<size_t>(number) > stations_.size()) return false;
  return stations_[static_cast<size_t>(number - 1)]->command(what);
}

std::vector<StationView> Bench::views(int64_t now_ms) const {
  std::vector<StationView> out;
  for (const auto& s : stations_) out.push_back(s->view(now_ms));
  return out;
}

BenchTotals Bench::totals(int64_t now_ms) const {
  return {queue_.done_count(), queue_.failed_count(), queue_.waiting() + queue_.under_way(),
          first_row_ms_ < 0 ? 0 : now_ms - first_row_ms_};
}

void Bench::wake_all() {
  for (const auto& s : stations_) s->wake();
}

void Bench::keep_log(int64_t now_ms) {
  if (!log_ || log_->renew_interval_ms() <= 0) return;
  if (now_ms >= next_renew_ms_ || (log_away() && !said_away_)) {
    if (now_ms >= next_renew_ms_) {
      next_renew_ms_ = now_ms + log_->renew_interval_ms();
      std::string reason;
      log_->renew(reason);
    }
    for (const OpenClaim& lost : log_->lost_claims())
      message("row " + std::to_string(lost.row) + ": taken over by another kpap while this one could not reach the log (station " +
              service_log_text(lost.station) + "): possibly written on two pagers: check both before use");
  }
  if (log_away() && !said_away_) {
    said_away_ = true;
    char time[32];
    local_time_iso8601(time);
    message("log unreachable since " + std::string(time).substr(11, 8) + ": finishing rows under way, starting none");
  } else if (!log_away() && said_away_) {
    said_away_ = false;
    message("log reachable again: rows start again");
    wake_all();
  }
}

// Until the earliest wait of a station is over, a port one waits on has its
// byte (or room), the operator types, or the observer wants to redraw.
void Bench::sleep() {
  int64_t now = clock_us();
  int64_t until = -1;
  std::vector<PortWaitFor> waits;
  for (const auto& s : stations_) {
    const LinkWaiting& w = s->waiting();
    if (!w.resume) continue;
    if (until < 0 || w.until_us < until) until = w.until_us;
    if (!w.pause && s->session().link.port) waits.push_back({s->session().link.port, w.for_room});
  }
  if (log_ && log_->renew_interval_ms() > 0 && (until < 0 || next_renew_ms_ * 1000 < until)) until = next_renew_ms_ * 1000;
  int64_t idle_ms = observer_.next_idle_ms();
  if (idle_ms >= 0 && (until < 0 || idle_ms * 1000 < until)) until = idle_ms * 1000;
  if (until < 0) until = now + 60'000'000;  // nothing asks for a time: look again within a minute
  if (!input_wakes_ && prompted_) until = std::min(until, now + OPERATOR_LOOK_MS * 1000);
  if (until > now) wait_ports(waits.data(), static_cast<int>(waits.size()), until - now);
}

// The stations take turns in the one thread: each runs until it waits, then
// the loop sleeps until any of them (or the operator, or the board's next
// second) has something.
void Bench::run(BenchInput& input) {
  input_wakes_ = input.watch(true);
  for (;;) {
    bool running = false, working = false;
    int64_t now = clock_us();
    for (const auto& s : stations_) {
      running = s->resume(now) || running;
      working = working || s->working();
    }
    if (!running) break;
    if (!stopping_ && (command_interrupted() || queue_.finished() || !working || input.operator_stops(*this))) {
      // Idle stations stop at their next turn; a row under way ends first.
      stopping_ = true;
      for (const auto& s : stations_) s->stop();
      continue;
    }
    keep_log(clock_ms());
    observer_.idle(*this);
    sleep();
  }
  input.watch(false);
  count_done_elsewhere();
}

void Bench::count_done_elsewhere() {
  if (!log_ || queue_.done_count() == queue_.all().size()) return;
  std::vector<RowDone> done;
  std::string reason;
  if (!log_->rows_done(rules_.plan->path, plan_row_keys(*rules_.plan), done, reason)) {
    message("service log " + service_log_text(log_->name()) + ": " + service_log_text(reason));
    return;
  }
  // Each row of this run's queue that it did not end itself and another run has done since it began.
  for (size_t row : queue_.all())
    if (row < done.size() && done[row] == RowDone::by_another_run && !queue_.ended(row)) ++done_by_other_runs_;
}
