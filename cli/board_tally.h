// What the board keeps beside the stations' own state: each station's
// failures, retries and last result, the run's counts and when each pager
// was done, learned from the rows' ends as the bench reports them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "cli/board.h"

class BoardTally {
 public:
  enum class End { done, failed, skipped, interrupted, refused };

  // A station's pager took a row: the error of its last one leaves the board.
  void row_started(int station);
  // A row ended on a station at now_ms: row from 0, row_name "row 6 (capcode A ...)",
  // error what ended it ("" for done).
  void row_ended(int station, size_t row, const std::string& row_name, End end, const std::string& error,
                 int64_t now_ms);
  // What a station says outside a row that stays on the board until its next one (a port that failed).
  void station_error(int station, const std::string& error);

  // station with what the tally knows of it.
  BoardStation completed(BoardStation station) const;
  // The run's counts that the tally keeps; the caller adds done before, by
  // other runs, left and the time elapsed.
  BoardTotals totals() const;

  static const char* word(End end);

 private:
  struct Station {
    int failed = 0, retried = 0;
    std::string result, last_row, error;
  };
  std::map<int, Station> stations_;
  std::set<size_t> failed_rows_;  // rows that failed once: their next end is a retry's
  BoardTotals totals_;
};
