#include "fleet/row_log.h"

#include "service_log/service_log.h"

void log_row(Session& session, const RowOutcome& outcome, const std::string& text) {
  ServiceLogEntry entry;
  entry.operation = "batch-row";
  entry.device = session.link.device;
  const bool done = outcome.kind == RowOutcome::done;
  entry.code = done ? 0 : result_number(outcome.result.code);
  // A value refused, or a row skipped before any operation, has no code.
  entry.code_known = done || !outcome.result.ok();
  entry.text = text;
  // A done row's line holds what was written; any other what the pager holds
  // now, as far as it is known: as read, or as found after a write broke off.
  if (done || !outcome.read) {
    service_log_take(entry, outcome.record);
  } else if (outcome.after_write) {
    entry.text += "; the pager holds " + outcome.after_write->text;
    if (outcome.after_write->certain()) service_log_take(entry, outcome.after_write->settings);
    entry.esid = outcome.pager.esid;
  } else {
    service_log_take(entry, outcome.pager);
  }
  entry.esid_known = done || outcome.read;
  service_log_write(session.log, entry);
}
