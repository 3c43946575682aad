// The service log in a database server, where the build has it (libpq, not
// on Windows): its lines, stored once each, a local spool for the lines the
// server could not take, and the claims of plan rows as leases by the
// server's clock. Opened once for a command from its URI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "service_log/log_store.h"

// Whether this build can keep the log in a database; if not, why not.
bool database_logs_built();
const char* database_logs_absent();

struct LogLineQuery {
  std::string plan;      // a plan's known name ("" every plan)
  int64_t since_ms = 0;  // from this time on (milliseconds since the epoch; 0 from the start)
};

// A line of a file log to import, and its line in the file.
struct ImportLine {
  LogRecord line;
  int number = 0;
};

class DatabaseLog : public ServiceLog {
 public:
  static constexpr int RENEW_MS = 5000;

  int renew_interval_ms() const override { return RENEW_MS; }

  // Sends the spool's lines for this database; sent counts them.
  virtual bool push(int& sent, std::string& reason) = 0;
  // Stores lines of a file log, each once however often it is imported.
  virtual bool import(const std::vector<ImportLine>& lines, int& stored, std::string& reason) = 0;
  // The lines asked for, in the order they were stored.
  virtual bool lines(const LogLineQuery& query, std::vector<LogRecord>& out, std::string& reason) = 0;
};

// Connects to the server of uri and makes its schema ready; notice says
// what was done to the schema, if anything. nullptr with the reason (one
// line, the password masked) when it cannot be used. lease_s: how long a
// claim outlives its last renewal (the tests' own; 30 s otherwise).
std::unique_ptr<DatabaseLog> open_database_log(const std::string& uri, std::string& notice, std::string& reason,
                                               int lease_s = 30);
