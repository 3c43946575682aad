#include "fleet/row_queue.h"

RowQueue::RowQueue(const std::vector<size_t>& rows) : rows_(rows), waiting_(rows.begin(), rows.end()) {}

std::optional<size_t> RowQueue::take() {
  if (waiting_.empty()) return std::nullopt;
  size_t row = *waiting_.begin();
  waiting_.erase(waiting_.begin());
  under_way_.insert(row);
  return row;
}

void RowQueue::done(size_t row) {
  if (!under_way_.erase(row)) return;
  ++done_;
  done_rows_.insert(row);
}

bool RowQueue::failed(size_t row) {
  if (!under_way_.erase(row)) return false;
  if (failed_once_.insert(row).second) {
    waiting_.insert(row);
    return true;
  }
  given_up_.insert(row);
  return false;
}

void RowQueue::dropped(size_t row) { under_way_.erase(row); }

void RowQueue::returned(size_t row) {
  if (under_way_.erase(row)) waiting_.insert(row);
}

void RowQueue::freed(size_t row) {
  if (!under_way_.count(row) && !ended(row)) waiting_.insert(row);
}

void RowQueue::skip(size_t row) {
  if (!waiting_.erase(row)) return;
  ++skipped_;
  skipped_rows_.insert(row);
}

void RowQueue::refused(size_t row) {
  if (under_way_.erase(row)) given_up_.insert(row);
}
