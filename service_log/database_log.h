// The service log in a database server, where the build has it (libpq, not
// on Windows): its lines, stored once each, a local spool for the lines the
// server could not take, and the claims of plan rows as leases by the
// server's clock. Opened once for a command from its URI.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service_log/csv.h"

// Whether this build can keep the log in a database; if not, why not.
bool database_logs_built();
const char* database_logs_absent();

struct LogLineQuery {
  std::string plan;   // a plan's known name ("" every plan)
  int64_t since_ms = 0;  // from this time on (milliseconds since the epoch; 0 from the start)
};

// A line of a file log to import: its cells (in the order of
// service_log_columns()) and its line in the file.
struct ImportLine {
  CsvRecord cells;
  int number = 0;
};

struct DatabaseClaim {
  std::string plan, row_values, run, host, station, device;
  int row = 0;
  int available = 0;
};

struct DatabaseClaimResult {
  enum { claimed, taken, unreachable, refused } outcome = refused;
  int64_t id = 0;
  std::string reason;
  // The ended run's claim this one took over, when its lease had run out.
  bool took_over = false;
  std::string old_run, old_host, old_station, old_device;
  int old_row = 0;
};

struct DatabaseOpenClaim {
  std::string run, host, station, device, row_values;
  int row = 0;
  double age_s = 0;
  bool live = true;
};

class DatabaseLog {
 public:
  virtual ~DatabaseLog() = default;
  // The URI with its password masked.
  virtual std::string name() const = 0;

  // Stores the lines of one operation or one row (cells in the order of
  // service_log_columns()); while the server cannot be reached they wait in
  // the spool. False only when neither took them.
  virtual bool append(const std::vector<CsvRecord>& lines, std::string& reason) = 0;
  // When the server stopped answering (milliseconds since the epoch), 0 while it answers.
  virtual int64_t unreachable_since_ms() const = 0;
  // Every renew interval: connects again if need be, sends the spool, renews
  // the claims held. lost: claims that another run took over meanwhile.
  virtual bool renew(std::vector<int64_t>& lost, std::string& reason) = 0;
  static constexpr int RENEW_MS = 5000;

  // Sends the spool's lines for this database; sent counts them.
  virtual bool push(int& sent, std::string& reason) = 0;
  // Stores lines of a file log, each once however often it is imported.
  virtual bool import(const std::vector<ImportLine>& lines, int& stored, std::string& reason) = 0;
  // The lines asked for, in the order they were stored, cells as in the file.
  virtual bool lines(const LogLineQuery& query, std::vector<CsvRecord>& out, std::string& reason) = 0;

  // Marks the lines stored so far: rows done after it count against claims.
  virtual bool begin(std::string& reason) = 0;
  virtual DatabaseClaimResult claim(const DatabaseClaim& claim) = 0;
  virtual bool release(int64_t id, std::string& reason) = 0;
  virtual bool claims(const std::string& plan, std::vector<DatabaseOpenClaim>& out, std::string& reason) = 0;

  // Told of each line an import passes over.
  std::function<void(const std::string&)> warn;
};

// Connects to the server of uri and makes its schema ready; notice says
// what was done to the schema, if anything. nullptr with the reason (one
// line, the password masked) when it cannot be used.
std::unique_ptr<DatabaseLog> open_database_log(const std::string& uri, std::string& notice, std::string& reason);
// The same with another lease than the servers' 30 s, for the tests.
std::unique_ptr<DatabaseLog> open_database_log(const std::string& uri, int lease_s, std::string& notice,
                                               std::string& reason);
