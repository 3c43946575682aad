// The service log kept by a database server: its lines in kpap.log, each
// stored once by its origin and sequence number, and the claims of plan
// rows as leases by the server's clock in kpap.claims.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "service_log/database/pg_connection.h"

// A claim lives this long after its last renewal; its run renews it every
// PG_RENEW_MS over its connection.
constexpr int PG_LEASE_S = 30;
constexpr int PG_RENEW_MS = 5000;
// The longest one round trip may hold its caller once connected, and the
// longest the first connection may take.
constexpr int PG_ROUND_TRIP_MS = 1000;
constexpr int PG_CONNECT_MS = 10000;
// The oldest server the statements are written for (PostgreSQL 12).
constexpr int PG_OLDEST_SERVER = 120000;

// A line to store: its cells in the order of service_log_columns(), where
// it came from (one run or one command of one host) and its place there.
struct PgLogLine {
  CsvRecord cells;
  std::string origin;
  int64_t seq = 0;
};

// A stored line with its place in the log (ids grow as lines are stored).
struct PgStoredLine {
  int64_t id = 0;
  CsvRecord cells;
};

struct PgLineQuery {
  std::string plan_key;   // "" every plan
  int64_t since_ms = 0;   // from this time on (ms since the epoch), 0 from the start
  int64_t after_id = 0;   // only lines stored after this one
  bool batch_rows = false;  // only batch-row lines
};

struct PgClaim {
  std::string plan_key, row_key, run, host, station, device;
  int row = 0;
  int available = 0;
  int64_t since_id = 0;  // rows done after this line count as taken
};

// A claim of an ended run whose lease ran out, taken over by a new claim.
struct PgTakenOver {
  std::string run, host, station, device, row_key;
  int row = 0;
  double age_s = 0;  // since its last renewal, by the server's clock
};

struct PgClaimAnswer {
  enum { claimed, taken, unreachable, refused } outcome = refused;
  int64_t id = 0;
  std::optional<PgTakenOver> taken_over;
  std::string reason;
};

struct PgOpenClaim {
  std::string run, host, station, device, row_key;
  std::string claimed;  // when it was made, by the server's clock (ISO 8601, UTC)
  int row = 0;
  double age_s = 0;  // since the claim was made
  double silent_s = 0;  // since its last renewal
  bool live = true;
};

class PgLog {
 public:
  // Connects and makes the schema ready. notice: what was done to the schema, if anything.
  static std::unique_ptr<PgLog> open(const std::string& uri, std::string& notice, std::string& reason,
                                     int lease_s = PG_LEASE_S);
  explicit PgLog(const std::string& uri, int lease_s) : connection_(uri), lease_s_(lease_s) {}

  // The URI with its password masked.
  std::string name() const;
  bool reachable() const { return connection_.connected(); }
  // Connects again after the connection was lost, waiting at most limit_ms.
  bool reconnect(int limit_ms, std::string& reason);

  // Stores the lines in one statement (a line stored before is passed over).
  // False with the reason; unreachable tells the server could not be reached.
  // inserted, when given, counts the lines new to the log.
  bool store(const std::vector<PgLogLine>& lines, bool& unreachable, std::string& reason, int* inserted = nullptr);
  // The lines asked for, in the order they were stored.
  bool lines(const PgLineQuery& query, std::vector<PgStoredLine>& out, std::string& reason);
  // The id of the last line stored (0: none).
  bool last_id(int64_t& id, std::string& reason);

  PgClaimAnswer claim(const PgClaim& claim);
  bool release(int64_t claim_id, std::string& reason);
  // Renews the claims held; those no longer in the table (taken over while
  // this run could not renew them) are put into lost.
  bool renew(const std::vector<int64_t>& held, std::vector<int64_t>& lost, bool& unreachable, std::string& reason);
  bool claims(const std::string& plan_key, std::vector<PgOpenClaim>& out, std::string& reason);

 private:
  PgConnection connection_;
  int lease_s_;
};
