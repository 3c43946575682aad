#include "service_log/database/pg_schema.h"

#include "service_log/database/pg_connection.h"

namespace {

// Version 1: the log's lines, the file's columns typed (row_key: the row's
// values as a set, plan_key: the plan's known name, for matching), each stored once by
// (origin, seq) so that a line sent twice (a spool sent again) is one line.
const char LOG_TABLE[] = R"sql(
CREATE TABLE kpap.log (
  id bigserial PRIMARY KEY,
  origin text NOT NULL,
  seq bigint NOT NULL,
  time timestamptz NOT NULL,
  time_text text NOT NULL,
  front_end text NOT NULL DEFAULT '',
  device text NOT NULL DEFAULT '',
  operation text NOT NULL DEFAULT '',
  result integer,
  result_text text NOT NULL DEFAULT '',
  esid text NOT NULL DEFAULT '',
  capcode_a integer,
  capcode_b integer,
  capcode_c integer,
  customer_name text NOT NULL DEFAULT '',
  user_name text NOT NULL DEFAULT '',
  plan text NOT NULL DEFAULT '',
  plan_key text NOT NULL DEFAULT '',
  "row" integer,
  device_node text NOT NULL DEFAULT '',
  run text NOT NULL DEFAULT '',
  station text NOT NULL DEFAULT '',
  row_values text NOT NULL DEFAULT '',
  row_key text NOT NULL DEFAULT '',
  host text NOT NULL DEFAULT '',
  taken_over text NOT NULL DEFAULT '',
  UNIQUE (origin, seq)
);
CREATE INDEX log_plan ON kpap.log (plan_key, operation, row_key);
)sql";

// Version 2: claims of plan rows as leases by the server's clock. A claim
// is live while renewed within its lease; claim() decides under a lock on
// the row's values, so two runs never both take the last free row.
const char CLAIMS[] = R"sql(
CREATE TABLE kpap.claims (
  id bigserial PRIMARY KEY,
  plan_key text NOT NULL,
  row_key text NOT NULL,
  run text NOT NULL,
  host text NOT NULL,
  station text NOT NULL DEFAULT '',
  device text NOT NULL DEFAULT '',
  "row" integer NOT NULL,
  claimed timestamptz NOT NULL DEFAULT now(),
  renewed timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX claims_row ON kpap.claims (plan_key, row_key);
CREATE INDEX claims_run ON kpap.claims (run);
CREATE FUNCTION kpap.claim(p_plan text, p_key text, p_available integer, p_since bigint, p_lease_s integer,
                           p_run text, p_host text, p_station text, p_device text, p_row integer)
RETURNS TABLE (claim_id bigint, old_run text, old_host text, old_station text, old_device text, old_row integer,
               old_age double precision)
LANGUAGE plpgsql AS $$
DECLARE
  held integer;
  done integer;
  old kpap.claims%ROWTYPE;
  new_id bigint;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtextextended('kpap claim ' || p_plan || chr(31) || p_key, 0));
  SELECT count(*) INTO held FROM kpap.claims c
   WHERE c.plan_key = p_plan AND c.row_key = p_key AND c.renewed > now() - make_interval(secs => p_lease_s);
  SELECT count(*) INTO done FROM kpap.log l
   WHERE l.plan_key = p_plan AND l.operation = 'batch-row' AND l.result = 0 AND l.id > p_since
     AND l.row_key = p_key;
  IF held + done >= p_available THEN
    RETURN;
  END IF;
  SELECT * INTO old FROM kpap.claims c
   WHERE c.plan_key = p_plan AND c.row_key = p_key AND c.renewed <= now() - make_interval(secs => p_lease_s)
   ORDER BY c.renewed LIMIT 1 FOR UPDATE;
  IF FOUND THEN
    DELETE FROM kpap.claims WHERE id = old.id;
  END IF;
  INSERT INTO kpap.claims (plan_key, row_key, run, host, station, device, "row")
  VALUES (p_plan, p_key, p_run, p_host, p_station, p_device, p_row) RETURNING id INTO new_id;
  RETURN QUERY SELECT new_id, old.run, old.host, old.station, old.device, old."row",
                      extract(epoch FROM now() - old.renewed)::double precision;
END
$$;
)sql";

const std::vector<std::string> STEPS = {LOG_TABLE, CLAIMS};

// A lock for the whole database's kpap schema while it is made or migrated.
const char SCHEMA_LOCK[] = "SELECT pg_advisory_xact_lock(hashtextextended('kpap schema', 0))";

bool read_version(PgConnection& connection, int limit_ms, int& version, std::string& reason) {
  PgAnswer answer = connection.run("SELECT max(version) FROM kpap.version", {}, limit_ms);
  version = 0;
  if (answer.ok) {
    if (!answer.rows.empty() && answer.rows[0][0]) version = std::stoi(*answer.rows[0][0]);
    return true;
  }
  // No schema or no version table yet: version 0.
  if (answer.sqlstate == "3F000" || answer.sqlstate == "42P01") return true;
  reason = answer.reason;
  return false;
}

}  // namespace

const std::vector<std::string>& pg_schema_steps() { return STEPS; }

bool pg_schema_ready(PgConnection& connection, int limit_ms, int& found, std::string& reason) {
  if (!read_version(connection, limit_ms, found, reason)) return false;
  if (found == PG_SCHEMA_VERSION) return true;
  if (found > PG_SCHEMA_VERSION) {
    reason = "its schema kpap is version " + std::to_string(found) + ", newer than this kpap knows (" +
             std::to_string(PG_SCHEMA_VERSION) + "): use a newer kpap; the database is left as it is";
    return false;
  }
  // Made or migrated in one transaction, under a lock, reading the version again inside it.
  std::string sql = std::string("BEGIN;\n") + SCHEMA_LOCK + ";\nCREATE SCHEMA IF NOT EXISTS kpap;\n"
                    "CREATE TABLE IF NOT EXISTS kpap.version (version integer NOT NULL);\n";
  PgAnswer begun = connection.run(sql, {}, limit_ms);
  int inside = 0;
  if (begun.ok) begun.ok = read_version(connection, limit_ms, inside, begun.reason);
  if (begun.ok && inside > PG_SCHEMA_VERSION) {
    begun.ok = false;
    begun.reason = "its schema kpap is newer than this kpap knows";
  }
  std::string steps;
  for (int v = inside; begun.ok && v < PG_SCHEMA_VERSION; ++v) steps += STEPS[static_cast<size_t>(v)];
  if (begun.ok && inside < PG_SCHEMA_VERSION) {
    steps += "DELETE FROM kpap.version;\nINSERT INTO kpap.version VALUES (" + std::to_string(PG_SCHEMA_VERSION) + ");\n";
    PgAnswer applied = connection.run(steps, {}, limit_ms);
    if (!applied.ok) begun = applied;
  }
  if (!begun.ok) {
    connection.run("ROLLBACK", {}, limit_ms);
    reason = begun.reason;
    return false;
  }
  PgAnswer committed = connection.run("COMMIT", {}, limit_ms);
  if (!committed.ok) {
    reason = committed.reason;
    return false;
  }
  found = inside;
  return true;
}
