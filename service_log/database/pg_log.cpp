/*
 * Turns the log's operations into SQL on kpap.log and kpap.claims and the answers back into
 * records, over the one PgConnection a PgLog owns. Lines travel as cells in the order of
 * service_log_columns(); kind_of() tells both store() and lines() which of them have a table
 * column and of what type, so the two stay in step. Claims are decided on the server: claim()
 * takes a lease, renew() extends it and release() deletes it, tied together by the id claim()
 * returned. open() comes first, as it readies the schema the other calls use.
 */
#include "service_log/database/pg_log.h"

#include <cstring>

#include "service_log/log_store.h"
#include "service_log/database/pg_schema.h"
#include "service_log/log_uri.h"
#include "service_log/service_log.h"

namespace {

// Chooses the cast in store() and the select expression in lines().
enum class Kind { text, integer, time };

// The log's columns the table holds, with their types; a column not listed
// here is not stored (a newer kpap's, until the schema has it).
Kind kind_of(const std::string& column, bool& stored) {
  static const char* const integers[] = {"result", "capcode_a", "capcode_b", "capcode_c", "row"};
  static const char* const texts[] = {"front_end", "device", "operation", "result_text", "esid", "customer_name",
                                      "user_name", "plan", "device_node", "run", "station", "row_values",
                                      "host", "taken_over"};
  stored = true;
  if (column == "time") return Kind::time;
  for (const char* name : integers)
    if (column == name) return Kind::integer;
  for (const char* name : texts)
    if (column == name) return Kind::text;
  // The kind returned with stored false has no meaning; callers test stored first.
  stored = false;
  return Kind::text;
}

// Lets names that are also SQL keywords, such as row and time, stand as columns. A quote inside
// the name is not escaped, so names must not contain one.
std::string quoted(const std::string& column) { return "\"" + column + "\""; }

int column_index(const char* name) {
  const std::vector<std::string>& columns = service_log_columns();
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

// Gives "" both for an unknown column and for a record too short to reach it.
std::string cell_of(const CsvRecord& cells, const char* name) {
  int i = column_index(name);
  return i >= 0 && static_cast<size_t>(i) < cells.size() ? cells[static_cast<size_t>(i)] : "";
}

double number(const PgValue& value) { return value ? std::strtod(value->c_str(), nullptr) : 0; }
std::string text(const PgValue& value) { return value ? *value : ""; }

}  // namespace

// Connects, checks the server's version, sets up the session and only then touches the schema. Any
// failure returns null with the reason, and the connection closes with the discarded log.
std::unique_ptr<PgLog> PgLog::open(const std::string& uri, std::string& notice, std::string& reason, int lease_s) {
  auto log = std::make_unique<PgLog>(uri, lease_s);
  if (!log->connection_.connect(PG_CONNECT_MS, reason)) return nullptr;
  if (log->connection_.server_version() < PG_OLDEST_SERVER) {
    int version = log->connection_.server_version();
    reason = "the server is PostgreSQL " + std::to_string(version / 10000) + "." + std::to_string(version % 10000 / 100) +
             "; kpap needs " + std::to_string(PG_OLDEST_SERVER / 10000) + " or newer";
    return nullptr;
  }
  // Every time the server shows or compares is its own; the session's zone only formats.
  PgAnswer set = log->connection_.run("SET statement_timeout = 0; SET TIME ZONE 'UTC'", {}, PG_ROUND_TRIP_MS);
  int found = 0;
  // If the session setup failed, the schema is not attempted and the reason comes from the setup's
  // answer.
  if (!set.ok || !pg_schema_ready(log->connection_, PG_CONNECT_MS, found, reason)) {
    if (!set.ok) reason = set.reason;
    return nullptr;
  }
  notice.clear();
  // found is the version before this call: 0 means the schema was just made, a lower one that it
  // was migrated, and an equal one leaves the notice empty.
  if (found == 0)
    notice = "schema kpap made (version " + std::to_string(PG_SCHEMA_VERSION) + ")";
  else if (found < PG_SCHEMA_VERSION)
    notice = "schema kpap migrated from version " + std::to_string(found) + " to " + std::to_string(PG_SCHEMA_VERSION) +
             " in one transaction";
  return log;
}

std::string PgLog::name() const { return log_uri_masked(connection_.uri()); }

bool PgLog::reconnect(int limit_ms, std::string& reason) {
  if (connection_.connected()) return true;
  if (!connection_.connect(limit_ms, reason)) return false;
  // Session settings end with the connection, so the zone is set again on the new one.
  PgAnswer set = connection_.run("SET TIME ZONE 'UTC'", {}, limit_ms);
  reason = set.reason;
  return set.ok;
}

// One INSERT carries all the lines, so they are stored together or not at all: a cell the server
// cannot cast refuses the whole batch.
bool PgLog::store(const std::vector<PgLogLine>& lines, bool& unreachable, std::string& reason, int* inserted) {
  unreachable = false;
  if (lines.empty()) return true;
  const std::vector<std::string>& columns = service_log_columns();
  // These five have no column of their own in service_log_columns(). Their order must match the
  // first five values of each row below.
  std::string names = "origin, seq, time_text, plan_key, row_key";
  std::vector<std::pair<size_t, Kind>> stored;
  for (size_t c = 0; c < columns.size(); ++c) {
    bool kept = false;
    Kind kind = kind_of(columns[c], kept);
    if (!kept) continue;
    stored.emplace_back(c, kind);
    names += ", " + quoted(columns[c]);
  }
  std::string sql = "INSERT INTO kpap.log (" + names + ") VALUES ";
  std::vector<PgValue> params;
  // Adds a value and returns its placeholder, so the fifth value with "::bigint" gives
  // "$5::bigint". Number and value are made together, which keeps them paired whichever of several
  // calls in one expression runs first.
  auto param = [&](PgValue value, const char* cast) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size()) + cast;
  };
  for (size_t l = 0; l < lines.size(); ++l) {
    const PgLogLine& line = lines[l];
    std::string values = param(line.origin, "") + ", " + param(std::to_string(line.seq), "::bigint");
    std::string time = cell_of(line.cells, "time");
    // The time goes in twice: as written, for lines() to give back unchanged, and below as a
    // timestamptz to compare by. The plan and row values are stored in matching form beside their
    // original cells.
    values += ", " + param(time, "") + ", " + param(plan_known_name(cell_of(line.cells, "plan")), "") + ", " +
              param(row_values_set(cell_of(line.cells, "row_values")), "");
    for (auto [c, kind] : stored) {
      std::string cell = c < line.cells.size() ? line.cells[c] : "";
      // An empty cell becomes NULL, because the server cannot cast '' to an integer.
      if (kind == Kind::integer)
        values += ", " + param(cell.empty() ? PgValue{} : PgValue{cell}, "::integer");
      else if (kind == Kind::time)
        values += ", " + param(cell, "::timestamptz");
      else
        values += ", " + param(cell, "");
    }
    sql += (l ? ", (" : "(") + values + ")";
  }
  // A line already stored returns no id, so the rows of the answer count just the new ones.
  sql += " ON CONFLICT (origin, seq) DO NOTHING RETURNING id";
  PgAnswer answer = connection_.run(sql, params, PG_ROUND_TRIP_MS);
  unreachable = answer.unreachable;
  reason = answer.reason;
  if (inserted) *inserted = static_cast<int>(answer.rows.size());
  return answer.ok;
}

bool PgLog::lines(const PgLineQuery& query, std::vector<PgStoredLine>& out, std::string& reason) {
  const std::vector<std::string>& columns = service_log_columns();
  std::string select = "SELECT id";
  std::vector<bool> kept;
  for (const std::string& column : columns) {
    bool stored = false;
    Kind kind = kind_of(column, stored);
    // Remembers for each column whether it was selected, so that the cells can be put back in
    // place below.
    kept.push_back(stored);
    if (!stored) continue;
    select += kind == Kind::time ? ", time_text" : kind == Kind::integer ? ", " + quoted(column) + "::text" : ", " + quoted(column);
  }
  // $1 is in use from the start; each further condition appends its value first and takes the new
  // size as its number.
  std::vector<PgValue> params = {std::to_string(query.after_id)};
  select += " FROM kpap.log WHERE id > $1::bigint";
  if (!query.plan_key.empty()) {
    params.push_back(query.plan_key);
    select += " AND plan_key = $" + std::to_string(params.size());
  }
  if (query.since_ms) {
    params.push_back(std::to_string(query.since_ms));
    // to_timestamp takes seconds, and the cast keeps the fraction: 1500 ms becomes 1.5 s.
    select += " AND time >= to_timestamp($" + std::to_string(params.size()) + "::double precision / 1000)";
  }
  if (query.batch_rows) select += " AND operation = 'batch-row'";
  select += " ORDER BY id";
  // Reading may return many rows, so it gets the longer limit of 10 s and not the 1 s of a round
  // trip.
  PgAnswer answer = connection_.run(select, params, PG_CONNECT_MS);
  if (!answer.ok) {
    reason = answer.reason;
    return false;
  }
  // Cleared only now, so a failed query leaves the caller's lines as they were.
  out.clear();
  for (const PgRow& row : answer.rows) {
    PgStoredLine line;
    line.id = std::stoll(text(row[0]));
    // Cell 0 is the id. Only selected columns move at forward: with kept as true, false, true the
    // line gets row[1], "" and row[2].
    size_t at = 1;
    for (bool stored : kept) line.cells.push_back(stored ? text(row[at++]) : "");
    out.push_back(std::move(line));
  }
  return true;
}

bool PgLog::last_id(int64_t& id, std::string& reason) {
  PgAnswer answer = connection_.run("SELECT coalesce(max(id), 0) FROM kpap.log", {}, PG_ROUND_TRIP_MS);
  reason = answer.reason;
  // 0 stands for an empty log and also for a failed query; the return value tells them apart.
  id = answer.ok && !answer.rows.empty() ? std::stoll(text(answer.rows[0][0])) : 0;
  return answer.ok;
}

// The server function counts live leases and rows done after since_id under one lock. With
// available 2, one live lease and one done row, 1 + 1 reaches 2 and the claim is refused as taken.
PgClaimAnswer PgLog::claim(const PgClaim& claim) {
  PgAnswer answer = connection_.run(
      "SELECT * FROM kpap.claim($1, $2, $3::integer, $4::bigint, $5::integer, $6, $7, $8, $9, $10::integer)",
      {claim.plan_key, claim.row_key, std::to_string(claim.available), std::to_string(claim.since_id),
       std::to_string(lease_s_), claim.run, claim.host, claim.station, claim.device, std::to_string(claim.row)},
      PG_ROUND_TRIP_MS);
  PgClaimAnswer result;
  result.reason = answer.reason;
  if (!answer.ok) {
    result.outcome = answer.unreachable ? PgClaimAnswer::unreachable : PgClaimAnswer::refused;
    return result;
  }
  // The function returns no row when nothing is free, which is an ordinary outcome and not an
  // error.
  if (answer.rows.empty()) {
    result.outcome = PgClaimAnswer::taken;
    return result;
  }
  const PgRow& row = answer.rows[0];
  result.outcome = PgClaimAnswer::claimed;
  result.id = std::stoll(text(row[0]));
  // The old run is NULL unless an expired claim was replaced. The function matches on the same row
  // key, so the key is filled in from the request.
  if (row[1]) result.taken_over = PgTakenOver{text(row[1]), text(row[2]), text(row[3]), text(row[4]), claim.row_key,
                                              row[5] ? std::stoi(*row[5]) : 0, number(row[6])};
  return result;
}

// Also true when the claim is already gone, since deleting no row is no error.
bool PgLog::release(int64_t claim_id, std::string& reason) {
  PgAnswer answer = connection_.run("DELETE FROM kpap.claims WHERE id = $1::bigint", {std::to_string(claim_id)},
                                    PG_ROUND_TRIP_MS);
  reason = answer.reason;
  return answer.ok;
}

bool PgLog::renew(const std::vector<int64_t>& held, std::vector<int64_t>& lost, bool& unreachable,
                  std::string& reason) {
  // Stays empty when the call fails, so after false an empty lost says nothing about the claims.
  lost.clear();
  unreachable = false;
  if (held.empty()) return true;
  // Builds one array parameter: ids 7 and 9 give "{7,9}".
  std::string ids = "{";
  for (int64_t id : held) ids += (ids.size() > 1 ? "," : "") + std::to_string(id);
  ids += "}";
  // Matches by id alone, so a claim past its lease but not yet taken over is renewed as well.
  PgAnswer answer = connection_.run("UPDATE kpap.claims SET renewed = now() WHERE id = ANY($1::bigint[]) RETURNING id",
                                    {ids}, PG_ROUND_TRIP_MS);
  unreachable = answer.unreachable;
  reason = answer.reason;
  if (!answer.ok) return false;
  for (int64_t id : held) {
    bool renewed = false;
    // The update returns the ids it found: holding 7 and 9 and getting back 7 puts 9 into lost.
    for (const PgRow& row : answer.rows) renewed = renewed || text(row[0]) == std::to_string(id);
    if (!renewed) lost.push_back(id);
  }
  return true;
}

// Lists expired claims too, marked by live. The +00:00 in the time format is literal text and
// relies on the session's zone being UTC.
bool PgLog::claims(const std::string& plan_key, std::vector<PgOpenClaim>& out, std::string& reason) {
  PgAnswer answer = connection_.run(
      "SELECT run, host, station, device, row_key, to_char(claimed, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"+00:00\"'), "
      "\"row\", extract(epoch FROM now() - claimed), extract(epoch FROM now() - renewed) "
      "FROM kpap.claims WHERE plan_key = $1 ORDER BY id",
      {plan_key}, PG_ROUND_TRIP_MS);
  reason = answer.reason;
  if (!answer.ok) return false;
  out.clear();
  for (const PgRow& row : answer.rows) {
    // Filled by position, so the SELECT list must keep the order of PgOpenClaim's fields.
    PgOpenClaim claim{text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4]), text(row[5]),
                      row[6] ? std::stoi(*row[6]) : 0, number(row[7]), number(row[8]), true};
    // The same bound as in the server's claim function: with a lease of 30 s, 29.9 s of silence is
    // live and 30 s is expired.
    claim.live = claim.silent_s < lease_s_;
    out.push_back(claim);
  }
  return true;
}
