// A programming bench: stations on one loop, each running the one row
// routine when its pager is there. Rows go in plan order to whichever
// station is ready first, each claimed in the service log before it starts,
// so that two benches on one plan and one log never take the same row. The
// bench draws and prints nothing: it reports to its observer, and takes the
// operator's words through its input.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fleet/bench_station.h"
#include "fleet/row_queue.h"
#include "fleet/row_routine.h"
#include "fleet/station_view.h"
#include "service_log/log_store.h"
#include "service_log/service_log.h"

class Bench;

// What a bench reports as it runs.
class BenchObserver {
 public:
  virtual ~BenchObserver() = default;
  // A line that stays: a row's end, a station's trouble, a row passed over.
  virtual void message(const std::string& text) = 0;
  // A station's step changed: a new step, or only the bank of the same one.
  virtual void step(const Bench& bench, const BenchStation& station, bool new_step) = 0;
  // A row given to a station's pager ended, logged.
  virtual void row_ended(const Bench& bench, const BenchStation& station, const RowOutcome& outcome) = 0;
  // The lines of a station's row could not be written (text: "programmed but
  // not logged (ESID E): service log NAME: REASON"): the run stops.
  virtual void not_logged(const Bench& bench, const BenchStation& station, const RowOutcome& outcome,
                          const std::string& text) = 0;
  // A row was claimed over an ended run's claim of it: the pager that run
  // was writing (its station, device and row) may hold the row already.
  virtual void taken_over(const Bench& bench, const BenchStation& station, size_t row, const OpenClaim& ended) = 0;
  // The loop goes to sleep: what is shown may be brought up to date.
  virtual void idle(const Bench& bench) = 0;
  // When the observer next wants idle() called without anything else happening (clock_ms; -1 never).
  virtual int64_t next_idle_ms() const { return -1; }
};

// The operator's words, read between the loop's passes.
class BenchInput {
 public:
  virtual ~BenchInput() = default;
  // Takes what the operator typed since the last call (Bench::command for a
  // station); true when the operator stops the run.
  virtual bool operator_stops(Bench& bench) = 0;
  // Begin or end watching the operator's input; true when what is typed
  // wakes the loop, false when the loop is to look now and then.
  virtual bool watch(bool on) = 0;
};

struct BenchSetup {
  std::vector<std::string> ports;  // one station each; none: one on COM1
  bool prompted = false;           // no --auto: the operator starts each station by its number
  int contact_timeout = 0;         // seconds; 0 the default
  LogChoice log_choice;
  ServiceLog* log = nullptr;  // the log the run began on, which holds the claims; nullptr: none is kept
  SessionStarter start_session;
};

class Bench : public StationHost {
 public:
  // rows: the plan's rows to program (those done before left out).
  Bench(const RunRules& rules, const std::vector<size_t>& rows, const BenchSetup& setup, BenchObserver& observer);
  ~Bench() override;

  // Runs the stations until every row has ended, the operator stops, a
  // signal comes or no station works.
  void run(BenchInput& input);

  // What the operator typed for station number (from 1); false when it does not ask for it now.
  bool command(int number, char what);
  size_t station_count() const { return stations_.size(); }
  std::vector<StationView> views(int64_t now_ms) const;
  BenchTotals totals(int64_t now_ms) const;
  const RowQueue& queue() const { return queue_; }

  // ---- StationHost ----
  const RunRules& rules() const override { return rules_; }
  RunMemory& memory() override { return memory_; }
  ServiceLog* log() override { return log_; }
  void not_logged(BenchStation& station, const RowOutcome& outcome, const std::string& text) override;
  // A row's lines could not be written: the run stopped for it.
  bool log_failed() const { return log_failed_; }
  // Once the run has ended: the rows of this run's queue that another run,
  // sharing the log, did instead (those it took first).
  size_t done_by_other_runs() const { return done_by_other_runs_; }
  const std::string& run_id() const override { return log_ ? log_->self().run : no_run_; }
  std::optional<size_t> take_row(BenchStation& station) override;
  void row_ended(BenchStation& station, const RowOutcome& outcome) override;
  void message(const std::string& text) override { observer_.message(text); }
  void changed(BenchStation& station, bool new_step) override { observer_.step(*this, station, new_step); }
  bool stopping() const override;
  bool rows_left() const override { return queue_.waiting() > 0; }
  // While the log cannot be reached no row starts, and the rows waiting wait for it.
  bool rows_under_way() const override { return queue_.under_way() > 0 || (log_away() && queue_.waiting() > 0); }
  bool prompted() const override { return prompted_; }
  void skip_row(BenchStation& station, size_t row) override;

 private:
  void wake_all();
  void sleep();
  void count_done_elsewhere();
  ClaimRequest claim_request(BenchStation& station, size_t row) const;
  bool log_away() const { return log_ && log_->unreachable_since_ms() != 0; }
  // Renews what the log keeps for the run (leases, a spool) when it is time; says when it goes and comes back.
  void keep_log(int64_t now_ms);

  bool input_wakes_ = true;
  RunRules rules_;
  RunMemory memory_;
  RowQueue queue_;
  BenchObserver& observer_;
  bool prompted_;
  ServiceLog* log_;
  const std::string no_run_;
  int64_t first_row_ms_ = -1;
  std::vector<std::unique_ptr<BenchStation>> stations_;
  bool stopping_ = false;
  bool log_failed_ = false;
  size_t done_by_other_runs_ = 0;
  int64_t next_renew_ms_ = 0;  // by clock_ms
  bool said_away_ = false;
};
