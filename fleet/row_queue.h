// The rows a bench has to program, handed to whichever station is ready
// first, always the first waiting row of the plan. A row that fails goes
// back once, to be tried on another pager; failed again, it is left.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

class RowQueue {
 public:
  explicit RowQueue(const std::vector<size_t>& rows);  // the rows to do (indexes into the plan)

  std::optional<size_t> take();  // the first waiting row, now under way; none when none waits
  void done(size_t row);
  // The row failed on its pager: true when it waits again, false when it had failed before.
  bool failed(size_t row);
  // The row cannot be written on the pager it was given to: left, not tried again.
  void refused(size_t row);
  // The row will not be done here: another program has it, or the run stops.
  void dropped(size_t row);
  // The row could not be claimed yet (the log is out of reach): it waits again, first.
  void returned(size_t row);
  // A row dropped as another run's comes free again (that run's claim ended without it done): it waits again.
  void freed(size_t row);
  // The operator skips a waiting row.
  void skip(size_t row);

  const std::vector<size_t>& all() const { return rows_; }  // every row it was given
  size_t waiting() const { return waiting_.size(); }
  size_t under_way() const { return under_way_.size(); }
  size_t done_count() const { return done_; }
  size_t failed_count() const { return given_up_.size(); }  // failed twice
  size_t skipped_count() const { return skipped_; }
  const std::set<size_t>& given_up() const { return given_up_; }
  bool finished() const { return waiting_.empty() && under_way_.empty(); }
  // Whether the row ended here: done, given up or skipped.
  bool ended(size_t row) const { return done_rows_.count(row) || given_up_.count(row) || skipped_rows_.count(row); }

 private:
  std::vector<size_t> rows_;
  std::set<size_t> waiting_, under_way_, failed_once_, given_up_, done_rows_, skipped_rows_;
  size_t done_ = 0, skipped_ = 0;
};
