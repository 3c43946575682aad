// What a batch tells as it goes: one line per row as it ends and a summary
// at the end on standard error; on standard output the row and ESID of each
// pager done, or with --json one object per line ("type": "row", "summary").
#pragma once

#include <string>
#include <vector>

#include "fleet/plan.h"
#include "fleet/station.h"

struct BatchTally {
  int done = 0, done_before = 0, skipped = 0, failed = 0, left = 0;
};

// The objects of --json, each a line: a row as it ended (station: the bench's
// station, from 1; 0 names none) and the summary.
std::string batch_row_json(const Plan& plan, size_t row, int code, const std::string& text, const int32_t* esid,
                           int station = 0);
std::string batch_summary_json(const BatchTally& tally, const std::string& plan, const std::string& log);

class BatchReport {
 public:
  BatchReport(const Plan& plan, bool json, std::string log_path) : plan_(plan), json_(json), log_path_(std::move(log_path)) {}

  // A row as it ended: written and verified (done), skipped or failed.
  void row_done(size_t row, const RowOutcome& outcome);
  void row_skipped(size_t row, const std::string& why);
  void row_failed(size_t row, const RowOutcome& outcome);
  // The pager connected for row holds an earlier row (RowOutcome::same_pager):
  // said, and with --json a row object whose result says it, the row still waiting.
  void same_pager(size_t row, const RowOutcome& outcome);
  // The end: done, skipped, failed and left (neither done before nor ended
  // now), with the plan's and the log's paths.
  void summary(const std::vector<bool>& done_before);

  const BatchTally& tally() const { return tally_; }

 private:
  void row_line(size_t row, const std::string& what, const OperationResult* result, const PagerSettings* written);
  const Plan& plan_;
  bool json_;
  std::string log_path_;
  BatchTally tally_;
  std::vector<bool> ended_ = std::vector<bool>(plan_.rows.size(), false);
};
