// The bench's run: stations probing their idle lines (--auto) or waiting for
// their number (several stations without it), each taking the next row when
// its pager is there, all in the program's one wait.
#include "cli/bench.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "cli/batch_report.h"
#include "cli/bench_board.h"
#include "cli/cli.h"
#include "cli/pager_session.h"
#include "cli/row_queue.h"
#include "cli/settings_files.h"
#include "cli/bench_station.h"
#include "platform/append_file.h"
#include "platform/command_mode.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/text_output.h"
#include "service_log/row_claims.h"
#include "service_log/service_log.h"
#include "service_log/database_log.h"
#include "settings/page_fields.h"

namespace {

constexpr int64_t BOARD_SECOND_MS = 1000;  // the board's seconds go on while nothing else happens
constexpr int64_t IDLE_MS = 60000;         // a wake-up of the loop's own where no board is drawn

// A board redrawn in place needs a terminal that moves its cursor.
bool board_live() {
  const char* term = std::getenv("TERM");
  return error_is_terminal() && term && *term && std::string(term) != "dumb";
}

class Bench : public StationHost {
 public:
  Bench(const CommandLine& line, const Plan& plan, const PagerSettings& base, bool with_template,
        const std::vector<size_t>& rows)
      : line_(line),
        plan_(plan),
        base_(base),
        with_template_(with_template),
        queue_(rows),
        board_(stderr, board_live()),
        self_{host_name(), service_log_run_id()},
        started_ms_(wall_clock_ms()) {
    for (size_t i = 0; i < line.ports.size(); ++i)
      stations_.push_back(std::make_unique<BenchStation>(static_cast<int>(i + 1), line.ports[i], *this));
    if (stations_.empty()) stations_.push_back(std::make_unique<BenchStation>(1, "COM1", *this));
    for (auto& station : stations_) station->session().log.choice = line.log;
    // Rows done from here on, by another run, count against the claims (by the log's order, not a clock).
    std::string reason;
    if (line.log.database && !line.log.database->begin(reason)) database_lost(reason);
  }

  int run();

  // ---- StationHost ----
  const Plan& plan() const override { return plan_; }
  const PagerSettings* template_settings() const override { return with_template_ ? &base_ : nullptr; }
  bool writes_any_pager() const override { return line_.any_pager || !line_.auto_start; }
  int32_t blank_capcode() const override { return base_.capcode_a; }
  const std::string& run_id() const override { return self_.run; }
  std::optional<size_t> take_row(BenchStation& station) override;
  void row_ended(BenchStation& station, size_t row, const BenchRowOutcome& outcome) override;
  bool failed_here(int32_t esid) const override { return failed_pagers_.count(esid) > 0; }
  const ProgrammedPager* programmed(const PagerSettings& pager) const override;
  void message(const std::string& text) override { board_.message(text); }
  void changed(BenchStation& station, bool new_step) override;
  bool stopping() const override { return stopping_ || command_interrupted(); }
  bool rows_left() const override { return queue_.waiting() > 0; }
  // While the database log is out of reach no row starts, and the rows waiting wait for it.
  bool rows_under_way() const override { return queue_.under_way() > 0 || (log_away_ms_ && queue_.waiting() > 0); }
  bool prompted() const override { return !line_.auto_start; }
  void skip_row(BenchStation& station, size_t row) override;

 private:
  bool operator_stops();
  void operator_said(const std::string& text);
  void show_board(int64_t now);
  int finish();
  std::optional<size_t> database_claim(BenchStation& station, size_t row, int available);
  void database_renew(int64_t now);
  void database_lost(const std::string& reason);
  void database_back();

  const CommandLine& line_;
  const Plan& plan_;
  const PagerSettings& base_;
  bool with_template_;
  RowQueue queue_;
  BoardOutput board_;
  Claimant self_;
  int64_t started_ms_;  // by the calendar clock, for the claims
  int64_t first_row_ms_ = -1;
  std::vector<std::unique_ptr<BenchStation>> stations_;
  std::vector<ProgrammedPager> programmed_;
  std::set<int32_t> failed_pagers_;  // ESIDs of pagers a row failed on in this run
  bool input_ended_ = false;
  bool stopping_ = false;
  std::map<size_t, int64_t> claim_ids_;  // the database log's claim of each row under way
  int64_t next_renew_ms_ = 0;            // by clock_ms
  int64_t log_away_ms_ = 0;              // since when the database log is out of reach (wall clock), 0 not
};

std::optional<size_t> Bench::take_row(BenchStation& station) {
  for (;;) {
    std::optional<size_t> row = queue_.take();
    if (!row) return std::nullopt;
    if (!service_log_on(line_.log)) return row;  // no log, so no other run can share the rows: nothing to claim
    // How many rows of the same values this run may still program: those of
    // the plan, less those --resume found done.
    std::string values = plan_row_values(plan_, *row);
    int available = 0;
    for (size_t r : queue_.all())
      if (plan_row_values(plan_, r) == values) ++available;
    if (line_.log.database) {
      std::optional<size_t> claimed = database_claim(station, *row, available);
      if (claimed || log_away_ms_) return claimed;
      continue;
    }
    ServiceLogContext& log = station.session().log;
    log.batch(plan_.path, static_cast<int>(*row + 1));
    log.bench(self_.run, station.port(), values);
    ServiceLogEntry entry;
    entry.device = station.device();
    std::string reason;
    ClaimOutcome claim = service_log_claim(log, {plan_.path, values, started_ms_, 0}, self_, available, entry,
                                           process_running, reason);
    if (claim == ClaimOutcome::claimed) {
      if (first_row_ms_ < 0) first_row_ms_ = clock_ms();
      return row;
    }
    queue_.dropped(*row);
    if (claim == ClaimOutcome::taken) {
      message("row " + std::to_string(*row + 1) + " (" + plan_row_name(plan_, *row) + "): taken by another kpap, passed over");
      continue;
    }
    say("cannot claim rows: " + reason);
    return std::nullopt;
  }
}

// A row claimed in the database log, or nothing: taken by another run
// (passed over), or the log out of reach (the row waits again).
std::optional<size_t> Bench::database_claim(BenchStation& station, size_t row, int available) {
  if (log_away_ms_) {
    queue_.returned(row);
    return std::nullopt;
  }
  std::string values = service_log_text(plan_row_values(plan_, row));
  DatabaseClaimResult claim = line_.log.database->claim(
      {plan_.path, values, self_.run, self_.host, station.port(), station.device(), static_cast<int>(row + 1), available});
  std::string row_text = "row " + std::to_string(row + 1) + " (" + plan_row_name(plan_, row) + ")";
  switch (claim.outcome) {
    case DatabaseClaimResult::claimed:
      claim_ids_[row] = claim.id;
      if (first_row_ms_ < 0) first_row_ms_ = clock_ms();
      if (claim.took_over) {
        std::string text = "taken over from " + claim.old_host + " " + claim.old_station + " (run " + claim.old_run +
                           ", row " + std::to_string(claim.old_row) + "), whose claim ran out: possibly written: check "
                           "that pager (" + claim.old_device + ") before use";
        message(row_text + ": " + text);
        ServiceLogContext& log = station.session().log;
        log.batch(plan_.path, static_cast<int>(row + 1));
        log.bench(self_.run, station.port(), plan_row_values(plan_, row));
        ServiceLogEntry entry;
        entry.operation = "batch-claim";
        entry.device = station.device();
        entry.code_known = false;
        entry.text = text;
        service_log_write(log, entry);
      }
      return row;
    case DatabaseClaimResult::taken:
      queue_.dropped(row);
      message(row_text + ": taken by another kpap, passed over");
      return std::nullopt;
    case DatabaseClaimResult::unreachable:
      queue_.returned(row);
      database_lost(claim.reason);
      return std::nullopt;
    case DatabaseClaimResult::refused: break;
  }
  queue_.dropped(row);
  say("cannot claim rows: " + claim.reason);
  return std::nullopt;
}

void Bench::database_lost(const std::string& reason) {
  if (log_away_ms_) return;
  log_away_ms_ = wall_clock_ms();
  char time[32];
  local_time_iso8601(time);
  message("log unreachable since " + std::string(time).substr(11, 8) + ": finishing rows under way, starting none (" +
          service_log_text(reason) + ")");
}

void Bench::database_back() {
  if (!log_away_ms_) return;
  log_away_ms_ = 0;
  message("log reachable again: rows start again");
}

// Every few seconds: the claims' leases renewed, and while the log is out of
// reach, a try to reach it again (its spool then sent). A claim taken over
// meanwhile is named: its row may now be on two pagers.
void Bench::database_renew(int64_t now) {
  if (!line_.log.database || now < next_renew_ms_) return;
  next_renew_ms_ = now + DatabaseLog::RENEW_MS;
  std::vector<int64_t> lost;
  std::string reason;
  if (!line_.log.database->renew(lost, reason)) {
    database_lost(reason);
    return;
  }
  database_back();
  for (int64_t id : lost)
    for (const auto& [row, claim] : claim_ids_)
      if (claim == id)
        message("row " + std::to_string(row + 1) + " (" + plan_row_name(plan_, row) +
                "): taken over by another kpap while this one could not reach the log: possibly written twice: "
                "check both pagers before use");
}

void Bench::row_ended(BenchStation& station, size_t row, const BenchRowOutcome& outcome) {
  ServiceLogEntry entry;
  entry.device = station.device();
  if (line_.log.database) {
    auto claim = claim_ids_.find(row);
    std::string reason;
    if (claim != claim_ids_.end()) line_.log.database->release(claim->second, reason);
    if (claim != claim_ids_.end()) claim_ids_.erase(claim);
  } else {
    service_log_release(station.session().log, entry, self_, plan_row_values(plan_, row));
  }
  if (line_.json) {
    text_printf(stdout, "%s", batch_row_json(plan_, row, outcome.code, outcome.done ? "done" : outcome.message,
                                             outcome.done ? &outcome.record.esid : nullptr, station.view(0).number)
                                  .c_str());
    std::fflush(stdout);
  }
  if (outcome.done) {
    queue_.done(row);
    programmed_.push_back({outcome.record.esid, {outcome.record.capcode_a, outcome.record.capcode_b,
                                                 outcome.record.capcode_c}, row});
    if (!line_.json) text_printf(stdout, "%zu,%s\n", row + 1, esid_text(outcome.record.esid).c_str());
    std::fflush(stdout);
    return;
  }
  if (outcome.esid_known) failed_pagers_.insert(outcome.esid);
  if (command_interrupted()) {
    queue_.dropped(row);
    return;
  }
  if (!queue_.failed(row)) message("row " + std::to_string(row + 1) + " (" + plan_row_name(plan_, row) + "): failed twice, left");
}

const ProgrammedPager* Bench::programmed(const PagerSettings& pager) const {
  for (const ProgrammedPager& p : programmed_)
    if (p.esid == pager.esid && p.capcode[0] == pager.capcode_a && p.capcode[1] == pager.capcode_b &&
        p.capcode[2] == pager.capcode_c)
      return &p;
  return nullptr;
}

void Bench::changed(BenchStation& station, bool new_step) {
  if (line_.json && new_step) {
    text_fputs(step_json(station.view(clock_ms()), station.row_number()).c_str(), stdout);
    std::fflush(stdout);
  }
  if (!board_.live()) {
    if (new_step) board_.message(event_line(station.view(clock_ms())));
    return;
  }
  show_board(clock_ms());
}

void Bench::show_board(int64_t now) {
  if (!board_.live()) return;
  std::vector<StationView> views;
  for (const auto& s : stations_) views.push_back(s->view(now));
  BenchTotals totals{queue_.done_count(), queue_.failed_count(), queue_.waiting() + queue_.under_way(),
                     first_row_ms_ < 0 ? 0 : now - first_row_ms_};
  board_.show(board_lines(views, totals));
}

void Bench::skip_row(BenchStation& station, size_t row) {
  queue_.skip(row);
  ServiceLogEntry entry;
  entry.operation = "batch-row";
  entry.device = station.device();
  entry.code_known = false;
  entry.text = "skipped";
  station.session().log.batch(plan_.path, static_cast<int>(row + 1));
  service_log_write(station.session().log, entry);
  station.session().log.batch("", 0);
  message("row " + std::to_string(row + 1) + " (" + plan_row_name(plan_, row) + "): skipped");
}

// Without --auto, "N" starts station N, "N r" and "N s" answer its failure;
// a line for no station, or one the station does not ask for, is said so.
void Bench::operator_said(const std::string& text) {
  size_t end = 0;
  int number = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9' && number < 1000) number = number * 10 + (text[end++] - '0');
  std::string rest = text.substr(end);
  while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
  char what = rest.empty() ? BenchStation::GO : rest == "r" || rest == "R" ? BenchStation::RETRY
              : rest == "s" || rest == "S" ? BenchStation::SKIP : 0;
  if (end == 0 || number < 1 || static_cast<size_t>(number) > stations_.size() || !what) {
    message("type a station's number (1 to " + std::to_string(stations_.size()) +
            ") when its pager is connected, N r or N s after its failure, q to stop");
    return;
  }
  if (!stations_[static_cast<size_t>(number - 1)]->command(what))
    message("station " + std::to_string(number) + " does not ask for that now");
}

// q (or Q) on a line of its own stops the bench; with several stations
// without --auto the other lines go to the stations.
bool Bench::operator_stops() {
  std::string text;
  bool ended = false;
  while (!input_ended_ && operator_poll_line(text, ended)) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text == "q" || text == "Q") return true;
    if (prompted()) operator_said(text);
  }
  if (ended) {
    input_ended_ = true;
    operator_watch(false);
    // --auto needs no input: its end stops nothing; the stations' prompts can no longer be answered.
    if (prompted()) {
      message("end of input: stopping");
      return true;
    }
  }
  return false;
}

// The stations take turns in the one thread: each runs until it waits, then
// the loop sleeps until any of them (or the operator, or the board's next
// second) has something.
int Bench::run() {
  operator_watch(true);
  message(std::to_string(queue_.waiting()) + " rows to program on " + std::to_string(stations_.size()) +
          (stations_.size() == 1 ? " station" : " stations") +
          (prompted() ? "; type a station's number when its pager is connected, q stops" : "; plug in a pager, q stops"));
  for (;;) {
    bool running = false, working = false;
    for (const auto& s : stations_) {
      running = s->resume() || running;
      working = working || s->working();
    }
    if (!running) break;
    if (!stopping_ && (command_interrupted() || queue_.finished() || !working || operator_stops())) {
      // Idle stations stop at their next turn; a row under way ends first.
      stopping_ = true;
      for (const auto& s : stations_) s->stop();
      continue;
    }
    show_board(clock_ms());
    database_renew(clock_ms());
    // The board's seconds go on; elsewhere only the stations' waits wake the loop.
    int64_t board_ms = board_.live() ? BOARD_SECOND_MS - clock_ms() % BOARD_SECOND_MS : IDLE_MS;
    if (line_.log.database) board_ms = std::min<int64_t>(board_ms, std::max<int64_t>(next_renew_ms_ - clock_ms(), 0));
    wait_port_or_key(nullptr, static_cast<int>(board_ms));
  }
  operator_watch(false);
  return finish();
}

int Bench::finish() {
  board_.clear();
  size_t left = queue_.waiting() + queue_.under_way();
  std::string log = service_log_name(line_.log);
  message("done " + std::to_string(queue_.done_count()) + ", failed " + std::to_string(queue_.failed_count()) +
          ", skipped " + std::to_string(queue_.skipped_count()) + ", left " + std::to_string(left) + "; plan " + plan_.path + (log.empty() ? "" : ", log " + log));
  if (line_.json) {
    BatchTally tally;
    tally.done = static_cast<int>(queue_.done_count());
    tally.skipped = static_cast<int>(queue_.skipped_count());
    tally.failed = static_cast<int>(queue_.failed_count());
    tally.left = static_cast<int>(left);
    text_printf(stdout, "%s", batch_summary_json(tally, plan_.path, log).c_str());
    std::fflush(stdout);
  }
  if (command_interrupted()) {
    say("interrupted");
    return EXIT_INTERRUPTED;
  }
  return queue_.done_count() == queue_.all().size() ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace

int run_bench(const CommandLine& line, const Plan& plan, const PagerSettings& base, bool with_template,
              const std::vector<size_t>& rows) {
  Bench bench(line, plan, base, with_template, rows);
  return bench.run();
}
