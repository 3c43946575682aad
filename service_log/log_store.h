// The service log as a store that a batch run reads and appends to: one
// interface with a back end per kind of log (the CSV file; a database
// server). A run reads the log once when it begins and afterwards only what
// was appended since; rows of a plan are matched by their values as a set of
// fields, and a plan by its file name alone, so that copies of one plan under
// other paths or on other hosts are one plan.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "service_log/service_log.h"

// One line of the log: its cells in the order of service_log_columns(), as
// the log holds them (text made safe by service_log_text, not yet guarded
// against spreadsheet formulas: that is the CSV writer's business).
struct LogRecord {
  CsvRecord cells;
  const std::string& cell(const char* column) const;
  void set(const char* column, std::string value);
};

// Who runs: this machine and the batch run ("START_MS-PID").
struct RunIdentity {
  std::string host;
  std::string run;
};

// A plan row as the log knows it. values: the row's cells as FIELD=VALUE
// pairs (one CSV record, as the row_values column holds them). legacy: for
// lines written before that column, the text each of capcode_a, capcode_b,
// capcode_c, customer_name, user_name holds when the row sets it.
struct RowKey {
  std::string values;
  std::array<std::optional<std::string>, 5> legacy;
};

enum class RowDone {
  no,
  before,          // by a line read when the run began
  this_run,        // by a line of this run
  by_another_run,  // by another run's line appended since this run began
};

// A claim not given back.
struct OpenClaim {
  std::string host, run, station, device;
  int row = 0;             // the plan row, from 1
  std::string values;      // row_values
  std::string time;        // the claim line's time, as the claimant's clock had it
  bool live = true;        // false: its run has ended (process gone, or silent too long)
};

// unreachable: a server could not be asked; the row is neither claimed nor
// taken, and waits for the log to come back.
enum class ClaimOutcome { claimed, taken, failed, unreachable };

struct ClaimRequest {
  std::string plan;      // the plan as given (a path); known by its file name
  int row = 0;           // from 1
  RowKey key;
  int available = 0;     // rows of these values this run may program
  std::string station;   // the station's port and the pager's device
  std::string device;
  std::string front_end = "command";
};

struct ClaimResult {
  ClaimOutcome outcome = ClaimOutcome::failed;
  std::string reason;                 // why it failed
  std::optional<OpenClaim> taken_over;  // the ended run's claim this one replaces
};

// Every reason and warning a ServiceLog gives leaves out the log's name:
// the front end says "service log NAME: REASON".
class ServiceLog {
 public:
  virtual ~ServiceLog() = default;

  // The log for messages: the file, or the server's URI with its password masked.
  virtual std::string name() const = 0;

  // Reads the log as it is when the run begins; what is read now is "before"
  // for rows_done. False with the reason when it cannot be read.
  virtual bool begin(const RunIdentity& self, std::string& reason) = 0;

  // Appends the lines (of one operation, or of one row) at once: all of them
  // or none, in one locked append. False with the reason when they are not
  // all in the log.
  virtual bool append(const std::vector<LogRecord>& lines, std::string& reason) = 0;

  // For each row of the plan whether a batch-row line with result 0 holds
  // it done. Each done line counts for one row, so of identical rows as many
  // are done as lines say. False with the reason when the log cannot be read.
  virtual bool rows_done(const std::string& plan, const std::vector<RowKey>& rows, std::vector<RowDone>& done,
                         std::string& reason) = 0;

  // Claims a row for this run when fewer than request.available rows of its
  // values are held by live claims or done since this run began. An ended
  // run's claim of those values that is not yet taken over is taken over by
  // this claim and named in the result.
  virtual ClaimResult claim(const ClaimRequest& request) = 0;
  // Gives a row claimed by this run back (its row ended, done or not).
  virtual bool release(const ClaimRequest& request, std::string& reason) = 0;

  // The claims of the plan not given back, live or ended.
  virtual bool claims(const std::string& plan, std::vector<OpenClaim>& open, std::string& reason) = 0;

  // Where a back end keeps leases or a spool: called by the run's loop every
  // renew_interval_ms() (0: never). False while the log cannot be reached.
  // While a server cannot be reached its lines wait in a spool (append says
  // true: nothing is lost) and no row should start: since when, by this
  // host's calendar clock in ms (0: it can be reached).
  virtual int64_t unreachable_since_ms() const { return 0; }
  // Claims of this run that another run took over while the log could not be
  // reached, each once: their pagers are possibly written twice.
  virtual std::vector<OpenClaim> lost_claims() { return {}; }
  virtual int renew_interval_ms() const { return 0; }
  virtual bool renew(std::string& reason) {
    reason.clear();
    return true;
  }

  // The run begun on the log.
  const RunIdentity& self() const { return self_; }

  // Warnings the log's reading gives (lines passed over, a log replaced while read).
  std::function<void(const std::string&)> warn;

 protected:
  // The batch-claim line of a claim (release: its giving back), naming the
  // ended run's claim it takes over, if any.
  LogRecord claim_line(const ClaimRequest& request, bool release, const std::string& taken_over) const;

  RunIdentity self_;
};

// The log a run reads and appends to, as the command line chose it: the
// database opened for the command, else the CSV file of
// service_log_path(choice); nullptr when no log is kept.
std::shared_ptr<ServiceLog> open_service_log(const LogChoice& choice);

// The name a plan is known by in the log: its file name without directory,
// lower case (of a path written by an older kpap, its last component).
std::string plan_known_name(std::string_view plan);

// The row's values as a set: its FIELD=VALUE pairs without the empty ones,
// in the order of their fields. Two rows are the same row when these are equal.
std::string row_values_set(std::string_view values);
