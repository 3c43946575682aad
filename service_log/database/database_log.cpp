// The database log over libpq: PgLog for the server, the spool for what it
// could not take, a LogIndex of the plan's lines for the rows done.
#include "service_log/database_log.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "platform/process.h"
#include "service_log/csv_log.h"
#include "service_log/database/pg_log.h"
#include "service_log/log_index.h"
#include "service_log/log_spool.h"
#include "service_log/log_time.h"
#include "service_log/service_log.h"

namespace {

// Lines sent in one statement at most (an import, a spool sent again).
constexpr size_t LINES_A_STATEMENT = 200;

// Equal lines get equal numbers, from which import makes their origin. With other constants a file
// imported again would give its lines origins unlike those already stored.
uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// At most nine digits after an optional minus, so the value fits 32 bits: "-7" passes; "-", "+7"
// and an empty cell do not.
bool is_integer(const std::string& cell) {
  size_t start = !cell.empty() && cell[0] == '-' ? 1 : 0;
  return cell.size() > start && cell.size() - start <= 9 &&
         cell.find_first_not_of("0123456789", start) == std::string::npos;
}

// Whether a file's line can be stored: a time the server reads, whole numbers where the table has them.
bool importable(const LogRecord& line, std::string& why) {
  int64_t ms = 0;
  if (!log_time_ms(line.cell("time"), ms)) {
    why = "no time";
    return false;
  }
  for (const char* name : {"result", "capcode_a", "capcode_b", "capcode_c", "row"}) {
    const std::string& cell = line.cell(name);
    // An empty cell passes: only a value that is there must be a number.
    if (!cell.empty() && !is_integer(cell)) {
      why = std::string(name) + " is not a whole number";
      return false;
    }
  }
  return true;
}

OpenClaim open_claim(const PgOpenClaim& c) {
  return {c.host, c.run, c.station, c.device, c.row, c.row_key, c.claimed, c.live};
}

// Every call turns on unreachable_since_ms_: 0 means the server is taken to be there, anything
// else is when it was first missed. lost() sets it; a successful store in append or a reconnect in
// renew clears it. While it is set, claims are turned down without asking the server and lines go
// to the spool between tries.
class PgDatabaseLog : public DatabaseLog {
 public:
  // self_ has this host and run even if begin is never called. begin may replace self_, but
  // origin_ stays as made here, so the lines' numbering is not disturbed.
  explicit PgDatabaseLog(std::unique_ptr<PgLog> log)
      : log_(std::move(log)), origin_(host_name() + "/" + service_log_run_id()) {
    self_ = {host_name(), service_log_run_id()};
  }

  std::string name() const override { return log_->name(); }
  int64_t unreachable_since_ms() const override { return unreachable_since_ms_; }

  bool begin(const RunIdentity& self, std::string& reason) override {
    self_ = self;
    // The last id stored now is the border rows_done uses between lines from before the run and
    // lines since.
    if (log_->last_id(since_id_, reason)) return true;
    lost(reason);
    return false;
  }

  bool append(const std::vector<LogRecord>& records, std::string& reason) override {
    std::vector<PgLogLine> lines;
    // Origin and seq are given before the first try and go into the spool with the line, so a line
    // that push sends later carries the same pair as the store that failed.
    for (const LogRecord& record : records) lines.push_back({record.cells, origin_, ++seq_});
    // While the server is known to be away the lines go to the spool at once;
    // the next renewal (or the next command) tries the server again.
    if (!unreachable_since_ms_ || wall_clock_ms() - last_try_ms_ >= RENEW_MS) {
      bool unreachable = false;
      std::string why;
      if (log_->store(lines, unreachable, why)) {
        unreachable_since_ms_ = 0;
        return true;
      }
      // Only an unreachable server leads to the spool. Lines refused for another reason go back to
      // the caller as an error, since sending them later would not change them.
      if (!unreachable) {
        reason = why;
        return false;
      }
      lost(why);
    }
    std::vector<SpooledLine> spooled;
    for (PgLogLine& line : lines) spooled.push_back({std::move(line.cells), name(), line.origin, line.seq});
    if (spool_append(spooled, reason)) return true;
    reason = "unreachable (" + last_reason_ + "), and the spool: " + reason;
    return false;
  }

  bool rows_done(const std::string& plan, const std::vector<RowKey>& rows, std::vector<RowDone>& done,
                 std::string& reason) override {
    PgLineQuery query;
    query.plan_key = plan_known_name(plan);
    query.batch_rows = true;
    std::vector<PgStoredLine> stored;
    if (!log_->lines(query, stored, reason)) return false;
    // The lines stored before the run began are "before", the later ones of this run or another.
    std::vector<LogRecord> before, since;
    for (PgStoredLine& line : stored) (line.id <= since_id_ ? before : since).push_back({std::move(line.cells)});
    LogIndex index;
    std::string header = service_log_header();
    // The stored lines are turned into the file log's text so that the same LogIndex judges both
    // kinds of log. The header goes only before the first part; begin_run must stand between the
    // two reads, or the index could not tell older lines from those of this run's time.
    if (!index.read(header + csv_log_text(before), 0, reason)) return false;
    index.begin_run();
    if (!index.read(csv_log_text(since), 0, reason)) return false;
    done = index.rows_done(plan, rows, self_.run);
    return true;
  }

  ClaimResult claim(const ClaimRequest& request) override {
    ClaimResult result;
    // A claim needs the server's answer and cannot be spooled, so it fails at once until append or
    // renew has found the server again.
    if (unreachable_since_ms_) {
      result.outcome = ClaimOutcome::unreachable;
      result.reason = last_reason_;
      return result;
    }
    PgClaim asked{plan_known_name(request.plan), row_values_set(request.key.values), self_.run, self_.host,
                  request.station, request.device, request.row, request.available, since_id_};
    PgClaimAnswer answer = log_->claim(asked);
    result.reason = answer.reason;
    if (answer.outcome == PgClaimAnswer::unreachable) {
      lost(answer.reason);
      result.outcome = ClaimOutcome::unreachable;
    }
    if (answer.outcome == PgClaimAnswer::taken) result.outcome = ClaimOutcome::taken;
    if (answer.outcome != PgClaimAnswer::claimed) return result;
    result.outcome = ClaimOutcome::claimed;
    // From here on renew keeps this id alive and release can find it; both work from held_, not
    // from the log's lines.
    held_[key_of(request)] = answer.id;
    std::string taken_over;
    if (answer.taken_over) {
      const PgTakenOver& old = *answer.taken_over;
      result.taken_over = OpenClaim{old.host, old.run, old.station, old.device, old.row, old.row_key, "", false};
      taken_over = old.run;
    }
    // The claim's line, as the file log has it, for whoever reads the log later.
    std::string unwritten;
    // The result is not looked at: the claim already stands on the server, and a line that could
    // not be written does not undo it.
    append({claim_line(request, false, taken_over)}, unwritten);
    return result;
  }

  bool release(const ClaimRequest& request, std::string& reason) override {
    auto held = held_.find(key_of(request));
    // A claim not held, because it was never won, was released before or was lost in renew, needs
    // nothing and writes no line.
    if (held == held_.end()) return true;
    int64_t id = held->second;
    // Taken out of held_ whether or not the server can be told, so that renew does not prolong a
    // claim the caller has given up. An id that could not be released waits in releases_ for the
    // next renew.
    held_.erase(held);
    if (unreachable_since_ms_ || !log_->release(id, reason)) releases_.push_back(id);  // given back once it is there again
    return append({claim_line(request, true, "")}, reason);
  }

  bool claims(const std::string& plan, std::vector<OpenClaim>& open, std::string& reason) override {
    std::vector<PgOpenClaim> found;
    if (!log_->claims(plan_known_name(plan), found, reason)) return false;
    open.clear();
    for (const PgOpenClaim& c : found) open.push_back(open_claim(c));
    return true;
  }

  bool renew(std::string& reason) override {
    // After an absence the order is reconnect, spool, releases, renewal. last_try_ms_ is set
    // before the attempt, so if it fails append goes on spooling for another RENEW_MS instead of
    // waiting on the server for each line.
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
    std::vector<int64_t> held, lost_ids;
    for (const auto& [key, id] : held_) held.push_back(id);
    bool unreachable = false;
    if (!log_->renew(held, lost_ids, unreachable, reason)) {
      if (unreachable) lost(reason);
      return false;
    }
    for (auto it = held_.begin(); it != held_.end();) {
      if (std::find(lost_ids.begin(), lost_ids.end(), it->second) == lost_ids.end()) {
        ++it;
        continue;
      }
      // These names refer into the map entry, so the OpenClaim is filled before erase. The key has
      // no device, which is therefore left empty.
      const auto& [plan, row, values, station] = it->first;
      lost_.push_back({self_.host, self_.run, station, "", row, values, "", false});
      it = held_.erase(it);
    }
    return true;
  }

  std::vector<OpenClaim> lost_claims() override {  // each once
    std::vector<OpenClaim> lost;
    lost.swap(lost_);
    return lost;
  }

  bool push(int& sent, std::string& reason) override {
    sent = 0;
    for (const SpoolFile& file : spool_files(origin_)) {
      std::vector<SpooledLine> kept;
      std::vector<PgLogLine> lines;
      for (const SpooledLine& line : file.lines) {
        // A spool file may hold lines for several databases; those for another one are kept for
        // it.
        if (line.database == name())
          lines.push_back({line.cells, line.origin, line.seq});
        else
          kept.push_back(line);
      }
      // 450 lines go as 200, 200 and 50.
      for (size_t at = 0; at < lines.size(); at += LINES_A_STATEMENT) {
        std::vector<PgLogLine> part(lines.begin() + static_cast<long>(at),
                                    lines.begin() + static_cast<long>(std::min(lines.size(), at + LINES_A_STATEMENT)));
        bool unreachable = false;
        if (!log_->store(part, unreachable, reason)) {
          if (unreachable) lost(reason);
          return false;
        }
        sent += static_cast<int>(part.size());
      }
      // The file is cut down only after all its parts are stored. A failure before that leaves it
      // whole, and the parts already stored are sent again with the same origin and seq.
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
      if (!importable(line.line, why)) {
        if (warn) warn("line " + std::to_string(line.number) + " passed over (" + why + ")");
        continue;
      }
      uint64_t hash = fnv1a(csv_record(line.line.cells));
      char origin[32];
      std::snprintf(origin, sizeof origin, "import/%016llx", static_cast<unsigned long long>(hash));
      // The number counts equal lines within this file: two identical ones get 1 and 2 under one
      // origin. Importing the same file again gives the same pairs.
      lines.push_back({line.line.cells, origin, ++seen[hash]});
    }
    for (size_t at = 0; at < lines.size(); at += LINES_A_STATEMENT) {
      std::vector<PgLogLine> part(lines.begin() + static_cast<long>(at),
                                  lines.begin() + static_cast<long>(std::min(lines.size(), at + LINES_A_STATEMENT)));
      bool unreachable = false;
      int inserted = 0;
      // stored adds up what the server reports as inserted, which may be less than was sent. On
      // failure nothing is spooled; the caller gets the reason, with stored counting the parts
      // before.
      if (!log_->store(part, unreachable, reason, &inserted)) return false;
      stored += inserted;
    }
    return true;
  }

  bool lines(const LogLineQuery& query, std::vector<LogRecord>& out, std::string& reason) override {
    PgLineQuery asked;
    asked.plan_key = query.plan.empty() ? "" : plan_known_name(query.plan);
    asked.since_ms = query.since_ms;
    std::vector<PgStoredLine> stored;
    if (!log_->lines(asked, stored, reason)) return false;
    out.clear();
    for (PgStoredLine& line : stored) out.push_back({std::move(line.cells)});
    return true;
  }

 private:
  using ClaimKey = std::tuple<std::string, int, std::string, std::string>;  // plan, row, values, station

  // claim and release must build the same key, or a held claim would not be found. Plan and values
  // therefore go through the same functions as the ones sent to the server.
  static ClaimKey key_of(const ClaimRequest& request) {
    return {plan_known_name(request.plan), request.row, row_values_set(request.key.values), request.station};
  }

  void lost(const std::string& why) {
    // The first failure fixes the start of the absence; later ones move only the last try and the
    // reason. Failures at 1000 and 6000 leave 1000 as the start and 6000 as the last try.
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
  std::map<ClaimKey, int64_t> held_;
  // Ids given up by the caller but not yet released on the server.
  std::vector<int64_t> releases_;
  // Claims renew found gone, kept until lost_claims hands them over.
  std::vector<OpenClaim> lost_;
};

}  // namespace

bool database_logs_built() { return true; }

const char* database_logs_absent() { return ""; }

std::unique_ptr<DatabaseLog> open_database_log(const std::string& uri, std::string& notice, std::string& reason,
                                               int lease_s) {
  std::unique_ptr<PgLog> log = PgLog::open(uri, notice, reason, lease_s);
  if (!log) return nullptr;
  return std::make_unique<PgDatabaseLog>(std::move(log));
}
