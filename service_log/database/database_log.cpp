// The database log over libpq: PgLog for the server, the spool for what it
// could not take.
#include "service_log/database_log.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/process.h"
#include "service_log/log_names.h"
#include "service_log/database/pg_log.h"
#include "service_log/log_spool.h"
#include "service_log/row_claims.h"
#include "service_log/service_log.h"

namespace {

// Lines sent in one statement at most (an import, a spool sent again).
constexpr size_t LINES_A_STATEMENT = 200;

uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

bool is_integer(const std::string& cell) {
  size_t start = !cell.empty() && cell[0] == '-' ? 1 : 0;
  return cell.size() > start && cell.size() - start <= 9 &&
         cell.find_first_not_of("0123456789", start) == std::string::npos;
}

// Whether a file's line can be stored: a time the server reads, whole numbers where the table has them.
bool importable(const CsvRecord& cells, std::string& why) {
  const std::vector<std::string>& columns = service_log_columns();
  int64_t ms = 0;
  if (cells.empty() || !log_time_ms(cells[0], ms)) {
    why = "no time";
    return false;
  }
  for (size_t c = 0; c < columns.size() && c < cells.size(); ++c) {
    const std::string& name = columns[c];
    bool whole = name == "result" || name == "capcode_a" || name == "capcode_b" || name == "capcode_c" || name == "row";
    if (whole && !cells[c].empty() && !is_integer(cells[c])) {
      why = name + " is not a whole number";
      return false;
    }
  }
  return true;
}

class PgDatabaseLog : public DatabaseLog {
 public:
  explicit PgDatabaseLog(std::unique_ptr<PgLog> log)
      : log_(std::move(log)), origin_(host_name() + "/" + service_log_run_id()) {}

  std::string name() const override { return log_->name(); }
  int64_t unreachable_since_ms() const override { return unreachable_since_ms_; }

  bool append(const std::vector<CsvRecord>& cells, std::string& reason) override {
    std::vector<PgLogLine> lines;
    for (const CsvRecord& record : cells) lines.push_back({record, origin_, ++seq_});
    // While the server is known to be away the lines go to the spool at once;
    // the next renewal (or the next command) tries the server again.
    bool try_server = !unreachable_since_ms_ || wall_clock_ms() - last_try_ms_ >= RENEW_MS;
    if (try_server) {
      bool unreachable = false;
      std::string why;
      if (log_->store(lines, unreachable, why)) {
        unreachable_since_ms_ = 0;
        return true;
      }
      if (!unreachable) {
        reason = name() + ": " + why;
        return false;
      }
      lost(why);
    }
    std::vector<SpooledLine> spooled;
    for (PgLogLine& line : lines) spooled.push_back({std::move(line.cells), name(), line.origin, line.seq});
    if (spool_append(spooled, reason)) return true;
    reason = name() + " unreachable (" + last_reason_ + "), and the spool: " + reason;
    return false;
  }

  bool renew(std::vector<int64_t>& lost_claims, std::string& reason) override {
    lost_claims.clear();
    if (unreachable_since_ms_) {
      last_try_ms_ = wall_clock_ms();
      if (!log_->reconnect(PG_ROUND_TRIP_MS, reason)) return false;
      unreachable_since_ms_ = 0;
      int sent = 0;
      if (!push(sent, reason)) return false;
    }
    for (int64_t id : releases_) {
      std::string why;
      log_->release(id, why);
    }
    releases_.clear();
    bool unreachable = false;
    if (!log_->renew(held_, lost_claims, unreachable, reason)) {
      if (unreachable) lost(reason);
      return false;
    }
    for (int64_t id : lost_claims) held_.erase(std::remove(held_.begin(), held_.end(), id), held_.end());
    return true;
  }

  bool push(int& sent, std::string& reason) override {
    sent = 0;
    for (const SpoolFile& file : spool_files(origin_)) {
      std::vector<SpooledLine> kept;
      std::vector<PgLogLine> lines;
      for (const SpooledLine& line : file.lines) {
        if (line.database == name())
          lines.push_back({line.cells, line.origin, line.seq});
        else
          kept.push_back(line);
      }
      for (size_t at = 0; at < lines.size(); at += LINES_A_STATEMENT) {
        std::vector<PgLogLine> part(lines.begin() + static_cast<long>(at),
                                    lines.begin() + static_cast<long>(std::min(lines.size(), at + LINES_A_STATEMENT)));
        bool unreachable = false;
        if (!log_->store(part, unreachable, reason)) {
          if (unreachable) lost(reason);
          reason = name() + ": " + reason;
          return false;
        }
        sent += static_cast<int>(part.size());
      }
      if (!spool_keep(file, kept, reason)) return false;
    }
    return true;
  }

  bool import(const std::vector<ImportLine>& file, int& stored, std::string& reason) override {
    stored = 0;
    std::map<uint64_t, int64_t> seen;  // identical lines of one file are each stored, once
    std::vector<PgLogLine> lines;
    for (const ImportLine& line : file) {
      std::string why;
      if (!importable(line.cells, why)) {
        if (warn) warn("line " + std::to_string(line.number) + " passed over (" + why + ")");
        continue;
      }
      uint64_t hash = fnv1a(csv_record(line.cells));
      char origin[32];
      std::snprintf(origin, sizeof origin, "import/%016llx", static_cast<unsigned long long>(hash));
      lines.push_back({line.cells, origin, ++seen[hash]});
    }
    for (size_t at = 0; at < lines.size(); at += LINES_A_STATEMENT) {
      std::vector<PgLogLine> part(lines.begin() + static_cast<long>(at),
                                  lines.begin() + static_cast<long>(std::min(lines.size(), at + LINES_A_STATEMENT)));
      bool unreachable = false;
      int inserted = 0;
      if (!log_->store(part, unreachable, reason, &inserted)) {
        reason = name() + ": " + reason;
        return false;
      }
      stored += inserted;
    }
    return true;
  }

  bool lines(const LogLineQuery& query, std::vector<CsvRecord>& out, std::string& reason) override {
    PgLineQuery asked;
    asked.plan_key = query.plan.empty() ? "" : plan_known_name(query.plan);
    asked.since_ms = query.since_ms;
    std::vector<PgStoredLine> stored;
    if (!log_->lines(asked, stored, reason)) {
      reason = name() + ": " + reason;
      return false;
    }
    out.clear();
    for (PgStoredLine& line : stored) out.push_back(std::move(line.cells));
    return true;
  }

  bool begin(std::string& reason) override { return log_->last_id(since_id_, reason); }

  DatabaseClaimResult claim(const DatabaseClaim& claim) override {
    PgClaim asked{plan_known_name(claim.plan), row_values_set(claim.row_values), claim.run, claim.host,
                  claim.station, claim.device, claim.row, claim.available, since_id_};
    PgClaimAnswer answer = log_->claim(asked);
    DatabaseClaimResult result;
    result.reason = answer.reason;
    result.id = answer.id;
    switch (answer.outcome) {
      case PgClaimAnswer::claimed: result.outcome = DatabaseClaimResult::claimed; break;
      case PgClaimAnswer::taken: result.outcome = DatabaseClaimResult::taken; break;
      case PgClaimAnswer::unreachable:
        result.outcome = DatabaseClaimResult::unreachable;
        lost(answer.reason);
        break;
      case PgClaimAnswer::refused: result.outcome = DatabaseClaimResult::refused; break;
    }
    if (answer.outcome == PgClaimAnswer::claimed) held_.push_back(answer.id);
    if (answer.taken_over) {
      result.took_over = true;
      result.old_run = answer.taken_over->run;
      result.old_host = answer.taken_over->host;
      result.old_station = answer.taken_over->station;
      result.old_device = answer.taken_over->device;
      result.old_row = answer.taken_over->row;
    }
    return result;
  }

  bool release(int64_t id, std::string& reason) override {
    held_.erase(std::remove(held_.begin(), held_.end(), id), held_.end());
    if (unreachable_since_ms_ || !log_->release(id, reason)) {
      releases_.push_back(id);  // given back once the server is there again
      return false;
    }
    return true;
  }

  bool claims(const std::string& plan, std::vector<DatabaseOpenClaim>& out, std::string& reason) override {
    std::vector<PgOpenClaim> open;
    if (!log_->claims(plan_known_name(plan), open, reason)) return false;
    out.clear();
    for (const PgOpenClaim& c : open) out.push_back({c.run, c.host, c.station, c.device, c.row_key, c.row, c.age_s, c.live});
    return true;
  }

 private:
  void lost(const std::string& why) {
    if (!unreachable_since_ms_) unreachable_since_ms_ = wall_clock_ms();
    last_try_ms_ = wall_clock_ms();
    last_reason_ = why;
  }

  std::unique_ptr<PgLog> log_;
  std::string origin_;
  int64_t seq_ = 0;
  int64_t since_id_ = 0;
  int64_t unreachable_since_ms_ = 0;
  int64_t last_try_ms_ = 0;
  std::string last_reason_;
  std::vector<int64_t> held_, releases_;
};

}  // namespace

bool database_logs_built() { return true; }

const char* database_logs_absent() { return ""; }

std::unique_ptr<DatabaseLog> open_database_log(const std::string& uri, int lease_s, std::string& notice,
                                               std::string& reason) {
  std::unique_ptr<PgLog> log = PgLog::open(uri, notice, reason, lease_s);
  if (!log) return nullptr;
  return std::make_unique<PgDatabaseLog>(std::move(log));
}

std::unique_ptr<DatabaseLog> open_database_log(const std::string& uri, std::string& notice, std::string& reason) {
  return open_database_log(uri, PG_LEASE_S, notice, reason);
}
