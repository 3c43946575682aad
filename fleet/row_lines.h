// A row's lines in the service log, kept while the row runs and appended in
// one locked append, so that a row is in the log whole or not at all and a
// run learns when its lines could not be written.
#pragma once

#include <string>
#include <vector>

#include "operations/session.h"
#include "service_log/log_store.h"

class RowLines {
 public:
  // Holds the session's lines from now on; log nullptr: no log is kept, nothing is held.
  RowLines(Session& session, ServiceLog* log);
  ~RowLines();
  RowLines(const RowLines&) = delete;
  RowLines& operator=(const RowLines&) = delete;

  // Appends the lines held so far (holding goes on); false with the reason
  // when they are not in the log.
  bool append(std::string& reason);

 private:
  Session& session_;
  ServiceLog* log_;
  std::vector<LogRecord> lines_;
};

// What a run says of a row whose lines could not be written: "programmed but
// not logged (ESID 1234567)" for a pager written, else "not logged".
std::string not_logged_text(bool programmed, int32_t esid, const std::string& log_name, const std::string& reason);
