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
  service_log_take(entry, outcome.record);
  entry.esid_known = done || outcome.read;
  service_log_write(session.log, entry);
}
