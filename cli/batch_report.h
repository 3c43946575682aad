// What a batch tells as it goes: one line per row as it ends and a summary
// at the end on standard error; on standard output the row and ESID of each
// pager done, or with --json one object per line ("type": "row", "summary").
#pragma once

#include <string>
#include <vector>

#include "fleet/plan.h"
#include "fleet/row_routine.h"

// done: rows done by this run; done_before: by the log before it began;
// done_by_other_runs: by another run meanwhile.
struct BatchTally {
  int done = 0, done_before = 0, skipped = 0, failed = 0, left = 0;
  int done_by_other_runs = 0, retried = 0, interrupted = 0;
  int status = 0;            // the run's exit status
  std::string result_text;   // what it ended with: "every row done", "interrupted", ...
};

// The objects of --json, each a line: a row as it ended (station: the bench's
// station, from 1; 0 names none; pager: a pager_json member, or "") and the summary.
std::string batch_row_json(const Plan& plan, size_t row, int code, const std::string& text, const int32_t* esid,
                           int station = 0, const std::string& pager = "");
std::string batch_summary_json(const BatchTally& tally, const std::string& plan, const std::string& log);
// A row's pager in its JSON object: the ESID where it was read (nullptr:
// none), and what it holds now where a row failed on it ("": nothing to say).
const int32_t* row_pager_esid(const RowOutcome& outcome);
std::string row_pager_json(const RowOutcome& outcome);
// What a failure says of the pager: " (the pager holds ...)" after a write broke off, else "".
std::string row_pager_held(const RowOutcome& outcome);

// The exit status of a run that ended with tally over rows, and its words.
int batch_status(const BatchTally& tally, size_t rows);
std::string batch_result_text(const BatchTally& tally);
// The pager as it holds it now: {"capcode_a": N, ..., "user_name": "..."}, null where not known.
// known: capcode A, B, C, customer name, user name, in that order.
std::string pager_json(const PagerSettings& pager, const bool known[5]);

class BatchReport {
 public:
  BatchReport(const Plan& plan, bool json, std::string log_path) : plan_(plan), json_(json), log_path_(std::move(log_path)) {}

  // A row as it ended: written and verified (done), skipped or failed.
  void row_done(size_t row, const RowOutcome& outcome);
  // outcome: the failure a skipped row had, if it had one.
  void row_skipped(size_t row, const std::string& why, const RowOutcome* outcome = nullptr);
  void row_failed(size_t row, const RowOutcome& outcome);
  // A signal ended the row: counted as interrupted, not as left.
  void row_interrupted(size_t row, const RowOutcome& outcome);
  // The pager connected for row holds an earlier row (RowOutcome::same_pager):
  // said, and with --json a row object whose result says it, the row still waiting.
  void same_pager(size_t row, const RowOutcome& outcome);
  // The end: done, skipped, failed and left (neither done before nor ended
  // now), with the plan's and the log's paths.
  void summary(const std::vector<bool>& done_before);

  const BatchTally& tally() const { return tally_; }

 private:
  void row_line(size_t row, const std::string& what, const OperationResult* result, const PagerSettings* written,
                const RowOutcome* failed = nullptr);
  const Plan& plan_;
  bool json_;
  std::string log_path_;
  BatchTally tally_;
  std::vector<bool> ended_ = std::vector<bool>(plan_.rows.size(), false);
};
