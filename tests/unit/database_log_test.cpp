// The log in a database server, against a real server the test starts on a
// socket of its own: the schema's versions, lines stored once, claims as
// leases by the server's clock, and the spool while the server is away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service_log/database/pg_schema.h"
#include "service_log/database_log.h"
#include "service_log/log_store.h"
#include "service_log/log_time.h"
#include "service_log/service_log.h"
#include "tests/support/environment.h"
#include "tests/support/pg_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int SHORT_LEASE_S = 2;

class DatabaseLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!pg_server_start(server, why)) GTEST_SKIP() << why;
    state = make_temp_dir("kpap-state-");
    set_environment("XDG_STATE_HOME", state.c_str());
  }
  void TearDown() override {
    std::error_code error;
    if (!state.empty()) std::filesystem::remove_all(state, error);
  }

  std::unique_ptr<DatabaseLog> open(const std::string& run = "R", int lease_s = SHORT_LEASE_S) {
    std::string notice, reason;
    std::unique_ptr<DatabaseLog> log = open_database_log(server.uri(), notice, reason, lease_s);
    EXPECT_TRUE(log) << reason;
    if (log) {
      EXPECT_TRUE(log->begin({"host-" + run, run}, reason)) << reason;
    }
    return log;
  }

  std::string sql(const std::string& statement) {
    std::string out;
    EXPECT_TRUE(pg_sql(server, statement, out)) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  PgServer server;
  std::string state;
};

LogRecord line(const std::string& operation, const std::string& values = "", int result = 0,
               const std::string& plan = "/fleet/Plan.csv", const std::string& run = "") {
  LogRecord record;
  record.cells.resize(service_log_columns().size());
  auto set = [&](const char* name, const std::string& value) { record.set(name, value); };
  set("time", "2027-01-05T03:04:05.678+01:00");
  set("front_end", "command");
  set("device", "/dev/ttyUSB0");
  set("operation", operation);
  set("result", std::to_string(result));
  set("result_text", "done");
  set("esid", "1234567");
  set("capcode_a", "1001");
  set("customer_name", "=ACME");  // a cell a spreadsheet would take for a formula stays as it is
  set("plan", values.empty() ? "" : plan);
  set("row", values.empty() ? "" : "1");
  set("run", run);
  set("row_values", values);
  set("host", "bench-pc");
  return record;
}

RowKey key(const std::string& values) {
  RowKey row;
  row.values = values;
  return row;
}

std::vector<CsvRecord> cells_of(const std::vector<LogRecord>& lines) {
  std::vector<CsvRecord> cells;
  for (const LogRecord& l : lines) cells.push_back(l.cells);
  return cells;
}

TEST_F(DatabaseLogTest, TheSchemaIsMadeOnFirstUseMigratedFromAnOlderOneAndANewerOneIsLeftAlone) {
  std::string notice, reason;
  ASSERT_TRUE(open_database_log(server.uri(), notice, reason)) << reason;
  EXPECT_EQ(notice, "schema kpap made (version " + std::to_string(PG_SCHEMA_VERSION) + ")");
  ASSERT_TRUE(open_database_log(server.uri(), notice, reason)) << reason;
  EXPECT_EQ(notice, "");

  // A database holding version 1 (its lines, no claims yet) is brought up to date, its lines kept.
  sql("CREATE DATABASE old");
  std::string out;
  ASSERT_TRUE(pg_sql(server,
                     "CREATE SCHEMA kpap; CREATE TABLE kpap.version (version integer NOT NULL); "
                     "INSERT INTO kpap.version VALUES (1);" +
                         pg_schema_steps()[0] +
                         "INSERT INTO kpap.log (origin, seq, time, time_text) VALUES ('o', 1, now(), 'then');",
                     out, "old"))
      << out;
  ASSERT_TRUE(open_database_log(server.uri("old"), notice, reason)) << reason;
  EXPECT_EQ(notice, "schema kpap migrated from version 1 to " + std::to_string(PG_SCHEMA_VERSION) + " in one transaction");
  ASSERT_TRUE(pg_sql(server, "SELECT count(*) FROM kpap.log; SELECT count(*) FROM kpap.claims", out, "old")) << out;
  EXPECT_EQ(out, "1\n0\n");

  // A later kpap's schema: refused with the reason, and not touched.
  sql("UPDATE kpap.version SET version = 99");
  EXPECT_FALSE(open_database_log(server.uri(), notice, reason));
  EXPECT_NE(reason.find("version 99, newer than this kpap knows"), std::string::npos) << reason;
  EXPECT_EQ(sql("SELECT version FROM kpap.version"), "99");
}

TEST_F(DatabaseLogTest, ALineIsStoredOnceAndReadBackAsTheFileHoldsIt) {
  std::unique_ptr<DatabaseLog> log = open();
  ASSERT_TRUE(log);
  std::string reason;
  std::vector<LogRecord> written = {line("read"), line("batch-row", "capcode_a=1001")};
  ASSERT_TRUE(log->append(written, reason)) << reason;
  std::vector<LogRecord> back;
  ASSERT_TRUE(log->lines({}, back, reason)) << reason;
  EXPECT_EQ(cells_of(back), cells_of(written));
  // Typed as the file's columns are meant: a time, whole numbers, NULL for an empty cell.
  EXPECT_EQ(sql("SELECT to_char(time AT TIME ZONE 'UTC', 'HH24:MI:SS.MS'), capcode_a + 1, capcode_b IS NULL, plan_key "
                "FROM kpap.log ORDER BY id DESC LIMIT 1"),
            "02:04:05.678|1002|t|plan.csv");
  // Of one plan (by its file name, in any case, under any directory), since a time.
  ASSERT_TRUE(log->lines({"C:/elsewhere/PLAN.CSV", 0}, back, reason)) << reason;
  EXPECT_EQ(back.size(), 1u);
  int64_t after = 0, before = 0;
  ASSERT_TRUE(log_time_ms("2027-01-05T02:04:05.679+00:00", after) && log_time_ms("2027-01-05T03:04:05.678+01:00", before));
  ASSERT_TRUE(log->lines({"", after}, back, reason)) << reason;
  EXPECT_EQ(back.size(), 0u);
  ASSERT_TRUE(log->lines({"", before}, back, reason)) << reason;
  EXPECT_EQ(back.size(), 2u);

  // An import stores each line once, however often it runs; identical lines of a file are each kept.
  std::vector<ImportLine> file = {{line("esid"), 2}, {line("esid"), 3}, {line("write"), 4}};
  LogRecord torn = line("write");
  torn.set("time", "2027-01-05T03:04");
  file.push_back({torn, 5});
  std::vector<std::string> warnings;
  log->warn = [&](const std::string& w) { warnings.push_back(w); };
  int stored = 0;
  ASSERT_TRUE(log->import(file, stored, reason)) << reason;
  EXPECT_EQ(stored, 3);
  ASSERT_TRUE(log->import(file, stored, reason)) << reason;
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(warnings, (std::vector<std::string>{"line 5 passed over (no time)", "line 5 passed over (no time)"}));
  EXPECT_EQ(sql("SELECT count(*) FROM kpap.log"), "5");
}

ClaimRequest row_claim(const std::string& station, int available = 1) {
  ClaimRequest request;
  request.plan = "/bench/plan.csv";
  request.row = 1;
  request.key.values = "capcode_a=1001,user_name=";
  request.available = available;
  request.station = station;
  request.device = "/dev/" + station;
  return request;
}

TEST_F(DatabaseLogTest, AClaimIsHeldByOneRunAtATimeAndRowsDoneSinceTheRunBeganCount) {
  std::unique_ptr<DatabaseLog> a = open("A"), b = open("B");
  ASSERT_TRUE(a && b);
  std::string reason;
  ClaimResult first = a->claim(row_claim("ttyA"));
  ASSERT_EQ(first.outcome, ClaimOutcome::claimed) << first.reason;
  EXPECT_EQ(b->claim(row_claim("ttyB")).outcome, ClaimOutcome::taken);
  // Two identical rows: two claims; a third is refused.
  EXPECT_EQ(b->claim(row_claim("ttyB", 2)).outcome, ClaimOutcome::claimed);
  EXPECT_EQ(b->claim(row_claim("ttyC", 2)).outcome, ClaimOutcome::taken);

  std::vector<OpenClaim> open_claims;
  ASSERT_TRUE(a->claims("PLAN.csv", open_claims, reason)) << reason;
  ASSERT_EQ(open_claims.size(), 2u);
  EXPECT_EQ(open_claims[0].station, "ttyA");
  EXPECT_EQ(open_claims[0].host, "host-A");
  EXPECT_TRUE(open_claims[0].live);

  // The row done and given back: done since B began, so B still cannot take it (the values as a set).
  ASSERT_TRUE(a->append({line("batch-row", "user_name=,capcode_a=1001", 0, "/other/dir/plan.csv", "A")}, reason));
  ASSERT_TRUE(a->release(row_claim("ttyA"), reason)) << reason;
  ASSERT_TRUE(b->claims("plan.csv", open_claims, reason));
  EXPECT_EQ(open_claims.size(), 1u);
  EXPECT_EQ(b->claim(row_claim("ttyB")).outcome, ClaimOutcome::taken);
  std::vector<RowDone> done;
  ASSERT_TRUE(b->rows_done("plan.csv", {key("capcode_a=1001"), key("capcode_a=1002")}, done, reason)) << reason;
  EXPECT_EQ(done, (std::vector<RowDone>{RowDone::by_another_run, RowDone::no}));
  // A run begun after it sees the row done before.
  std::unique_ptr<DatabaseLog> c = open("C");
  ASSERT_TRUE(c->rows_done("PLAN.CSV", {key("capcode_a=1001")}, done, reason)) << reason;
  EXPECT_EQ(done, std::vector<RowDone>{RowDone::before});
  // The claims left their lines in the log, as in the file.
  EXPECT_EQ(sql("SELECT string_agg(result_text || ':' || station, ',' ORDER BY id) FROM kpap.log WHERE operation = 'batch-claim'"),
            "claim:ttyA,claim:ttyB,release:ttyA");
}

// Waits, as long as a lease takes and a little more, until a claim is decided otherwise than taken.
ClaimResult claim_once_free(DatabaseLog& log, const ClaimRequest& claim) {
  ClaimResult result;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SHORT_LEASE_S * 5);
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    result = log.claim(claim);
    if (result.outcome != ClaimOutcome::taken) break;
  }
  return result;
}

TEST_F(DatabaseLogTest, AClaimNotRenewedIsTakenOverOnceItsLeaseRunsOutAndItsRunIsToldSo) {
  std::unique_ptr<DatabaseLog> a = open("A"), b = open("B");
  ASSERT_TRUE(a && b);
  std::string reason;
  ASSERT_EQ(a->claim(row_claim("ttyA")).outcome, ClaimOutcome::claimed);
  // Renewed, the claim holds past its lease.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SHORT_LEASE_S + 1);
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(300))) {
    ASSERT_TRUE(a->renew(reason)) << reason;
    ASSERT_TRUE(a->lost_claims().empty());
    ASSERT_EQ(b->claim(row_claim("ttyB")).outcome, ClaimOutcome::taken);
  }
  // Not renewed: free after the lease, and the claim taken over is named.
  ClaimResult taken = claim_once_free(*b, row_claim("ttyB"));
  ASSERT_EQ(taken.outcome, ClaimOutcome::claimed) << taken.reason;
  ASSERT_TRUE(taken.taken_over);
  EXPECT_EQ(taken.taken_over->run, "A");
  EXPECT_EQ(taken.taken_over->host, "host-A");
  EXPECT_EQ(taken.taken_over->station, "ttyA");
  EXPECT_EQ(taken.taken_over->device, "/dev/ttyA");
  EXPECT_EQ(taken.taken_over->row, 1);
  EXPECT_EQ(sql("SELECT taken_over FROM kpap.log WHERE operation = 'batch-claim' ORDER BY id DESC LIMIT 1"), "A");
  // The run that lost it hears so at its next renewal.
  ASSERT_TRUE(a->renew(reason)) << reason;
  std::vector<OpenClaim> lost = a->lost_claims();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].station, "ttyA");
  EXPECT_EQ(lost[0].row, 1);
}

TEST_F(DatabaseLogTest, WhileTheServerIsAwayLinesWaitInTheSpoolAndAreSentOnceWhenItIsBack) {
  std::unique_ptr<DatabaseLog> log = open("A", 30);
  ASSERT_TRUE(log);
  std::string reason;
  ASSERT_EQ(log->claim(row_claim("ttyA")).outcome, ClaimOutcome::claimed);
  ASSERT_TRUE(pg_server_stop(server));

  ASSERT_TRUE(log->append({line("batch-row", "capcode_a=1001", 0, "/p/plan.csv", "A")}, reason)) << reason;
  EXPECT_NE(log->unreachable_since_ms(), 0);
  EXPECT_TRUE(log->append({line("service-off")}, reason)) << reason;
  EXPECT_EQ(log->claim(row_claim("ttyB")).outcome, ClaimOutcome::unreachable);
  EXPECT_FALSE(log->renew(reason));
  EXPECT_TRUE(std::filesystem::is_directory(state + "/kpap/service-log-spool"));

  ASSERT_TRUE(pg_server_restart(server));
  ASSERT_TRUE(log->renew(reason)) << reason;  // connects again, sends the spool, renews its claim
  EXPECT_TRUE(log->lost_claims().empty());
  EXPECT_EQ(log->unreachable_since_ms(), 0);
  EXPECT_EQ(sql("SELECT string_agg(operation, ',' ORDER BY id) FROM kpap.log"), "batch-claim,batch-row,service-off");
  // Sent again (a second kpap pushing the same spool) stores nothing twice.
  int sent = 0;
  ASSERT_TRUE(log->push(sent, reason)) << reason;
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(sql("SELECT count(*) FROM kpap.log"), "3");
  EXPECT_EQ(sql("SELECT count(*) FROM kpap.claims"), "1");
}

TEST_F(DatabaseLogTest, ALogThatCannotBeUsedSaysWhyInOneLineWithoutThePassword) {
  const struct {
    std::string uri, says;
  } cases[] = {
      {server.uri("kpap", "wrong-one"), "password authentication failed for user \"kpap\""},
      {server.uri("missing"), "database \"missing\" does not exist"},
      {"postgresql://kpap:pw@/kpap?nosuchoption=1", "invalid URI query parameter: \"nosuchoption\""},
      {"postgresql://kpap:s3cret-pw@/kpap?host=" + state + "/nowhere", "No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string notice, reason;
    EXPECT_FALSE(open_database_log(c.uri, notice, reason)) << c.uri;
    EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_EQ(reason.find(PgServer::PASSWORD), std::string::npos) << reason;
    EXPECT_EQ(reason.find("wrong-one"), std::string::npos) << reason;
  }
}

}  // namespace
