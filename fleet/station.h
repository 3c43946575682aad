// One port of a batch and the pagers connected to it in turn: a row's steps
// on the pager there (F5, the checks, the template and the row, F4, F6), the
// pagers this station has programmed, and F6 for a pager a row left in
// service mode. It asks nothing and prints nothing: the batch's prompts and
// reports are the caller's, so that several stations can share one run.
#pragma once

#include <string>
#include <vector>

#include "fleet/plan.h"
#include "operations/operations.h"
#include "settings/pager_settings.h"

struct RowOutcome {
  enum Kind {
    done,        // written, verified and (mostly) back in operation mode
    failed,      // an operation failed: the row may be tried again
    refused,     // the pager cannot take this row (frames, a value): no retry
    same_pager,  // the pager on the line was programmed already: connect the next
    interrupted,
  };
  Kind kind = failed;
  OperationResult result;  // the operation that failed; ok for a refusal
  std::string message;     // what went wrong, for the operator and the log
  PagerSettings record{};  // what the row gives the pager (written when done)
  bool esid_known = false;
  size_t same_as_row = 0;  // same_pager: the row (from 0) the pager holds
};

class Station {
 public:
  // base: the template, or nullptr (the pager's own settings). done_before:
  // for each row, whether the log holds it done (a pager holding it is refused).
  Station(Session& session, const Plan& plan, const PagerSettings* base, std::vector<bool> done_before);

  RowOutcome program(size_t row);
  // What the row gives a pager, before any pager is read: the base (or the
  // start-up settings) with the row's fields.
  PagerSettings intended(size_t row) const;
  Session& session() { return session_; }

 private:
  // The row (from 0) whose pager this is, or -1: one this station wrote and
  // verified, or one holding the values of a row done before.
  long programmed_row(const PagerSettings& read) const;
  bool step(const OperationResult& result, RowOutcome& outcome) const;

  struct Written {
    size_t row;
    int32_t esid;
    int32_t capcode[3];
  };
  Session& session_;
  const Plan& plan_;
  const PagerSettings* base_;
  std::vector<bool> done_before_;
  std::vector<Written> written_;
};
