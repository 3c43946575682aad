#include "cli/board_tally.h"

const char* BoardTally::word(End end) {
  switch (end) {
    case End::done: return "done";
    case End::failed: return "failed";
    case End::skipped: return "skipped";
    case End::interrupted: return "interrupted";
    case End::refused: return "refused";
  }
  return "";
}

void BoardTally::row_started(int station) { stations_[station].error.clear(); }

void BoardTally::row_ended(int station, size_t row, const std::string& row_name, End end, const std::string& error,
                           int64_t now_ms) {
  Station& s = stations_[station];
  if (failed_rows_.count(row) && end != End::skipped) {
    ++s.retried;
    ++totals_.retried;
  }
  s.result = word(end);
  s.last_row = row_name;
  s.error = end == End::done ? "" : error;
  switch (end) {
    case End::done:
      ++totals_.done_this_run;
      totals_.done_at_ms.push_back(now_ms);
      break;
    case End::failed:
      ++s.failed;
      ++totals_.failed;
      failed_rows_.insert(row);
      break;
    case End::skipped: ++totals_.skipped; break;
    case End::interrupted: ++totals_.interrupted; break;
    case End::refused: break;
  }
}

void BoardTally::station_error(int station, const std::string& error) { stations_[station].error = error; }

BoardStation BoardTally::completed(BoardStation station) const {
  auto found = stations_.find(station.number);
  if (found == stations_.end()) return station;
  const Station& s = found->second;
  station.failed = s.failed;
  station.retried = s.retried;
  station.result = s.result;
  station.last_row = s.last_row;
  station.error = s.error;
  return station;
}

BoardTotals BoardTally::totals() const { return totals_; }
