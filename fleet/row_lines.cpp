#include "fleet/row_lines.h"

#include "settings/page_fields.h"

RowLines::RowLines(Session& session, ServiceLog* log) : session_(session), log_(log) {
  if (log_) session_.log.held = &lines_;
}

RowLines::~RowLines() {
  if (log_) session_.log.held = nullptr;
}

bool RowLines::append(std::string& reason) {
  if (!log_ || lines_.empty()) return true;
  bool appended = log_->append(lines_, reason);
  lines_.clear();
  return appended;
}

std::string not_logged_text(bool programmed, int32_t esid, const std::string& log_name, const std::string& reason) {
  std::string what = programmed ? "programmed but not logged (ESID " + esid_text(esid) + ")" : "not logged";
  return what + ": service log " + service_log_text(log_name) + ": " + service_log_text(reason);
}
