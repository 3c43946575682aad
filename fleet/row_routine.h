// The one row routine: the pager on a station's line is put into service
// mode and read, checked against the run's rules, given its row with the
// template, written and verified, and returned to operation mode. The
// one-port batch and every station of a bench run it alike, as a coroutine
// (link/link_task.h) on the station's session.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fleet/plan.h"
#include "link/link_task.h"
#include "operations/operations.h"
#include "operations/pager_after_write.h"
#include "settings/pager_settings.h"

// The rules of a run, the same for each of its stations.
struct RunRules {
  const Plan* plan = nullptr;
  const PagerSettings* base = nullptr;  // the template, or nullptr: the pager's own settings
  bool any_pager = true;  // false: only a blank pager (capcode A blank_capcode), or one a row failed on
  int32_t blank_capcode = 0;
  std::vector<bool> logged_done;  // for each row, whether the log holds it done
};

// What a run remembers of the pagers its stations met.
class RunMemory {
 public:
  void programmed(const PagerSettings& record, size_t row);
  void failed_on(int32_t esid) { failed_.insert(esid); }
  bool failed_here(int32_t esid) const { return failed_.count(esid) > 0; }
  // The row (from 0) the pager holds: one written and verified in this run,
  // or one the log holds as done whose values the pager carries; -1 none.
  long held_row(const RunRules& rules, const PagerSettings& pager) const;

 private:
  struct Written {
    size_t row;
    int32_t esid;
    int32_t capcode[3];
  };
  std::vector<Written> written_;
  std::set<int32_t> failed_;
};

// Where the pager in service mode gets its row.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The row for the pager now read (claimed where others share the plan); none when no row is left for it.
  virtual LinkTask<std::optional<size_t>> take(Session& session) = 0;
};

// A row fixed beforehand: the one-port batch's row for the pager the operator connected.
class FixedRow : public RowSource {
 public:
  explicit FixedRow(size_t row) : row_(row) {}
  LinkTask<std::optional<size_t>> take(Session& session) override;

 private:
  size_t row_;
};

struct RowOutcome {
  enum Kind {
    done,         // written and verified (whatever F6 said afterwards)
    failed,       // an operation failed: the row may go to another pager
    refused,      // the row cannot be written on this pager (a value, the frames): not tried again
    same_pager,   // the pager holds a row of this run or one the log has as done: untouched
    not_blank,    // only blank pagers are written: untouched
    no_row,       // no row is left for the pager
    interrupted,  // a signal ended it
  };
  Kind kind = failed;
  std::optional<size_t> row;  // the row given to the pager, once it had one
  OperationResult result;     // the operation that failed (for done: F6's)
  std::string message;        // what went wrong, for the operator and the log
  bool read = false;          // the pager was read: pager holds its settings
  PagerSettings pager{};
  PagerSettings record{};     // what the row gives the pager; its ESID the pager's own
  size_t same_as_row = 0;     // same_pager: the row it holds (from 0)
  bool returned = true;       // done: the pager went back to operation mode
  // A write that broke off: what the pager holds now (operations/pager_after_write.h).
  std::optional<PagerAfterWrite> after_write;
  bool half_written() const { return result.held[0] != 0; }
};

// The routine on the session's pager; memory learns what the pager became.
LinkTask<RowOutcome> program_row(Session& session, const RunRules& rules, RunMemory& memory, RowSource& rows);

// What the row gives a pager before any is read: the template (or the
// start-up settings) with the row's fields.
PagerSettings intended_settings(const RunRules& rules, size_t row);

// After an operation that failed or was broken off: F6 for a pager left in
// service mode, with one contact attempt, and none at all after a contact
// time-out or a serial error (nothing there would hear it). The F6's
// result; ok when none was sent.
LinkTask<OperationResult> end_service_after(Session& session, const OperationResult& failure);

// What a done row adds when F6 failed after the verified write.
std::string not_returned_text(const OperationResult& off);
