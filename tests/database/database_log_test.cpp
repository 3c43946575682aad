// The real kpap with its service log in a PostgreSQL server that the test
// starts itself on a socket of its own: the lines of every command as the
// file has them, import and export, status, what a server that cannot be
// used says, and benches sharing one plan through the server's claims.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "tests/e2e/command_process.h"
#include "tests/e2e/harness.h"
#include "tests/support/pg_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Site {
  PgServer server;
  std::string dir = make_temp_dir("kpap-e2e-db-");
  std::string file_log = dir + "/service-log.csv";
  ~Site() { fs::remove_all(dir); }

  Environment env(const std::string& log) const { return {{"KPAP_LOG", log}, {"XDG_STATE_HOME", dir + "/state"}}; }
  std::string uri(const std::string& database = "kpap") const { return server.uri(database); }
};

struct Ran {
  int status;
  std::string out, err;
};

Ran kpap(const std::vector<std::string>& args, const Environment& env, const std::string& input = "") {
  CommandProcess run;
  EXPECT_TRUE(command_start(run, args, env));
  if (!input.empty()) command_send(run, input);
  command_close_input(run);
  EXPECT_TRUE(command_wait_exit(run, 60000));
  return {command_exit_status(run), run.out_text, run.err_text};
}

// The CSV's records, header first.
std::vector<CsvRecord> records(const std::string& text) {
  CsvTable table;
  std::string error;
  EXPECT_TRUE(csv_read(text, table, error)) << error;
  return table.records;
}

// Records without the cells that differ between two runs of the same commands on two pagers alike.
std::vector<CsvRecord> comparable(std::vector<CsvRecord> lines) {
  const CsvRecord header = lines.empty() ? CsvRecord{} : lines[0];
  for (CsvRecord& line : lines)
    for (size_t c = 0; c < line.size() && c < header.size(); ++c)
      if (header[c] == "time" || header[c] == "device" || header[c] == "device_node") line[c] = "";
  return lines;
}

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#define START_SERVER(site)                                                  \
  do {                                                                      \
    std::string why;                                                        \
    if (!pg_server_start((site).server, why)) GTEST_SKIP() << why;          \
  } while (0)

// The commands that reach a pager log the same lines to either back end, and
// an export gives them back as the file holds them.
TEST(DatabaseLogCommands, EveryCommandLogsWhatTheFileLogsAndImportAndExportKeepIt) {
  Site site;
  START_SERVER(site);
  const std::string settings = site.dir + "/pager.cfg";
  std::string exported[2];
  for (int i = 0; i < 2; ++i) {
    const std::string log = i == 0 ? site.file_log : site.uri();
    PagerSim sim;
    ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--seed", "7"}));
    const std::vector<std::vector<std::string>> commands = {
        {"read", "-p", sim.path, "-o", settings},
        {"write", settings, "-p", sim.path, "--set", "user_name==ACME"},
        {"esid", "-p", sim.path},
        {"service", "off", "-p", sim.path},
        {"diff", settings, "pager", "-p", sim.path, "--service"},
    };
    for (const auto& command : commands) {
      Ran r = kpap(command, site.env(log));
      EXPECT_LE(r.status, 1) << command[0] << ": " << r.err;
    }
    Ran exported_run = kpap({"log", "export"}, site.env(log));
    ASSERT_EQ(exported_run.status, 0) << exported_run.err;
    exported[i] = exported_run.out;
  }
  std::vector<CsvRecord> file = records(exported[0]), database = records(exported[1]);
  ASSERT_GE(file.size(), 1u + 7u) << exported[0];  // the header, then each operation's lines
  EXPECT_EQ(comparable(database), comparable(file));
  const std::string lines = std::to_string(file.size() - 1);
  EXPECT_EQ(exported[0], text_of(site.file_log)) << "an export of a file log is the file";
  EXPECT_NE(exported[1].find("\"'=ACME "), std::string::npos) << "the formula guard, as in the file";

  // The file imported into another database, twice: stored once, and exported as it was.
  std::string out;
  ASSERT_TRUE(pg_sql(site.server, "CREATE DATABASE moved", out)) << out;
  Ran first = kpap({"log", "import", site.file_log}, site.env(site.uri("moved")));
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find(lines + " of " + lines + " lines stored (0 there before)"), std::string::npos) << first.err;
  Ran again = kpap({"log", "import", site.file_log, "--log", site.uri("moved")}, site.env(""));
  EXPECT_NE(again.err.find("0 of " + lines + " lines stored (" + lines + " there before)"), std::string::npos) << again.err;
  Ran moved = kpap({"log", "export"}, site.env(site.uri("moved")));
  EXPECT_EQ(moved.out, exported[0]);
  Ran one_plan = kpap({"log", "export", "--plan", "none.csv", "--since", "2020-01-01T00:00:00Z"}, site.env(site.uri()));
  EXPECT_EQ(one_plan.status, 0) << one_plan.err;
  EXPECT_EQ(records(one_plan.out).size(), 1u);

  // A line cut short is passed over by its number; a file that is no service log is refused.
  const std::string torn = site.dir + "/torn.csv", other = site.dir + "/other.csv";
  std::ofstream(torn, std::ios::binary) << text_of(site.file_log) << "2027-01-05T03:04:05.678+00:00,comm";
  std::ofstream(other, std::ios::binary) << "time,front_end,device,operation,result,result_text,esid,capcode_a,capcode_b,"
                                            "capcode_c,customer_name,user_name,plan,row,mood\r\n";
  Ran torn_run = kpap({"log", "import", torn}, site.env(site.uri("moved")));
  EXPECT_EQ(torn_run.status, 0) << torn_run.err;
  EXPECT_NE(torn_run.err.find("torn.csv: line " + std::to_string(file.size() + 1) + " passed over"), std::string::npos) << torn_run.err;
  EXPECT_NE(torn_run.err.find("0 of " + lines + " lines stored"), std::string::npos) << torn_run.err;
  Ran other_run = kpap({"log", "import", other}, site.env(site.uri("moved")));
  EXPECT_EQ(other_run.status, 1);
  EXPECT_NE(other_run.err.find("other.csv: line 1 is not the service log's header (not a service log)"), std::string::npos) << other_run.err;
  // import and push need a database to send to.
  EXPECT_EQ(kpap({"log", "import", site.file_log}, site.env(site.file_log)).status, 2);
  EXPECT_EQ(kpap({"log", "push"}, site.env(site.file_log)).status, 2);
}

// A server that cannot be used is one line, the password masked, exit 1,
// before any port is touched; a password from PGPASSWORD works as in the URI.
TEST(DatabaseLogCommands, ALogThatCannotBeUsedSaysWhyOnceWithThePasswordMasked) {
  Site site;
  START_SERVER(site);
  const std::string socket = "host=" + site.server.dir + "&port=" + std::to_string(PgServer::PORT);
  const struct {
    std::string uri, says;
  } cases[] = {
      {"postgresql://kpap:wrong-pw@/kpap?" + socket, "password authentication failed for user \"kpap\""},
      {"postgresql://kpap:" + std::string(PgServer::PASSWORD) + "@/gone?" + socket, "database \"gone\" does not exist"},
      {"postgres://kpap:wrong-pw@/kpap?sslmode=bogus&" + socket, "invalid sslmode value: \"bogus\""},
      {"postgresql://kpap:wrong-pw@/kpap?host=" + site.dir + "/nowhere", "No such file or directory"},
  };
  for (const auto& c : cases) {
    Ran r = kpap({"read", "-p", "/nonexistent", "--log", c.uri}, site.env(""));
    EXPECT_EQ(r.status, 1) << c.uri;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line, no port's error after it
    EXPECT_NE(r.err.find("kpap: service log postgres"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrong-pw"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(PgServer::PASSWORD), std::string::npos) << r.err;
  }
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  Environment env = site.env(site.server.uri("kpap", ""));
  env.push_back({"PGPASSWORD", PgServer::PASSWORD});
  Ran read = kpap({"read", "-p", sim.path, "--json"}, env);
  EXPECT_EQ(read.status, 0) << read.err;
  std::string out;
  ASSERT_TRUE(pg_sql(site.server, "SELECT operation FROM kpap.log", out));
  EXPECT_EQ(out, "read\n");
}

// kpap status on either back end: rows done and left, per station; a plan never seen is exit 1.
TEST(DatabaseLogCommands, StatusSaysThePlansRowsOnEitherBackEnd) {
  Site site;
  START_SERVER(site);
  const std::string plan = site.dir + "/Fleet.csv";
  std::ofstream(plan) << "capcode_a,capcode_b,capcode_c,user_name\n1001,2001,3001,One\n1009,2009,3009,Two\n1017,2017,3017,Three\n";
  for (const std::string& log : {site.file_log, site.uri()}) {
    SCOPED_TRACE(log);
    PagerSim sim;
    ASSERT_TRUE(sim_start(sim, {"--next-pager", "--gap", "0"}));
    CommandProcess run;
    ASSERT_TRUE(command_start(run, {"batch", plan, "-p", sim.path}, site.env(log)));
    command_send(run, "\n\nq\n");
    command_close_input(run);
    ASSERT_TRUE(command_wait_exit(run, 60000));
    Ran text = kpap({"status", plan}, site.env(log));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("plan fleet.csv: 3 rows, done 2, left 1 (0 of them failed); log ", 0), 0u) << text.out;
    Ran json_run = kpap({"status", plan, "--json"}, site.env(log));
    EXPECT_NE(json_run.out.find("\"rows\": 3, \"done\": 2, \"failed\": 0, \"left\": 1"), std::string::npos) << json_run.out;
    EXPECT_EQ(json_run.out.find("s3cret"), std::string::npos);
    const std::string unseen = site.dir + "/unseen.csv";
    std::ofstream(unseen) << "capcode_a\n1025\n";
    Ran none = kpap({"status", unseen}, site.env(log));
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("has no line of plan unseen.csv"), std::string::npos) << none.err;
  }
}

// The README's statements for the benches' role: with them alone a bench logs, claims and reads.
TEST(DatabaseLogCommands, TheReadmesLeastPrivilegeRoleIsEnoughForABench) {
  Site site;
  START_SERVER(site);
  std::string readme = text_of(KPAP_README), out;
  size_t from = readme.find("<<'SQL'\n"), to = readme.find("\nSQL\n", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string grants = readme.substr(from + 7, to - from - 7);
  ASSERT_NE(grants.find("GRANT"), std::string::npos) << grants;
  ASSERT_EQ(kpap({"log", "export"}, site.env(site.uri())).status, 0);  // the owner makes the schema
  ASSERT_TRUE(pg_sql(site.server, "CREATE ROLE bench LOGIN PASSWORD 'bench-pw'; " + grants, out)) << out;
  const std::string bench = "postgresql://bench:bench-pw@/kpap?host=" + site.server.dir + "&port=" + std::to_string(PgServer::PORT);
  const std::string plan = site.dir + "/plan.csv";
  std::ofstream(plan) << "capcode_a,capcode_b,capcode_c\n1001,2001,3001\n";
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--next-pager", "--gap", "0"}));
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", plan, "-p", sim.path, "--auto"}, site.env(bench)));
  ASSERT_TRUE(command_wait_err(run, "written and verified", 1, 30000)) << run.err_text;
  ASSERT_TRUE(command_wait_exit(run, 30000));
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  Ran status = kpap({"status", plan}, site.env(bench));
  EXPECT_NE(status.out.find("done 1, left 0"), std::string::npos) << status.out << status.err;
  // What it may not do: change what the log holds.
  std::string refused;
  EXPECT_FALSE(pg_sql(site.server, "SET ROLE bench; DELETE FROM kpap.log", refused));
  EXPECT_NE(refused.find("permission denied"), std::string::npos) << refused;
}

// Plain batch lines of the exported log: operation, capcode A, result, run, station.
struct DoneRow {
  std::string capcode_a, run, station;
};
std::vector<DoneRow> done_rows(const std::string& exported) {
  std::vector<CsvRecord> lines = records(exported);
  std::vector<DoneRow> done;
  if (lines.empty()) return done;
  const CsvRecord& header = lines[0];
  auto at = [&](const char* name) { return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin()); };
  for (size_t l = 1; l < lines.size(); ++l)
    if (lines[l][at("operation")] == "batch-row" && lines[l][at("result")] == "0")
      done.push_back({lines[l][at("capcode_a")], lines[l][at("run")], lines[l][at("station")]});
  return done;
}

std::string plan_of(const std::string& path, int rows) {
  std::ofstream plan(path);
  plan << "capcode_a,capcode_b,capcode_c,user_name\n";
  for (int r = 0; r < rows; ++r) plan << 2001 + 8 * r << "," << 3001 + 8 * r << "," << 4001 + 8 * r << ",U" << r << "\n";
  return path;
}

// Two kpap processes, four stations each, on one plan through the server: every row once.
TEST(DatabaseLogBenches, TwoBenchesOfFourStationsProgramEveryRowOnce) {
  Site site;
  START_SERVER(site);
  const std::string plan = plan_of(site.dir + "/plan.csv", 24);
  PagerSim sims[8];
  CommandProcess benches[2];
  for (int b = 0; b < 2; ++b) {
    std::vector<std::string> args = {"batch", plan, "--auto"};
    for (int s = 0; s < 4; ++s) {
      PagerSim& sim = sims[b * 4 + s];
      ASSERT_TRUE(sim_start(sim, {"--next-pager", "--gap", "1000", "--seed", std::to_string(10 + b * 4 + s)}));
      args.insert(args.end(), {"-p", sim.path});
    }
    ASSERT_TRUE(command_start(benches[b], args, site.env(site.uri())));
  }
  // A bench that ends while the other still has rows under way cannot count them done: the later one can.
  int succeeded = 0;
  for (CommandProcess& bench : benches) {
    ASSERT_TRUE(command_wait_exit(bench, 120000)) << bench.err_text.substr(bench.err_text.size() > 3000 ? bench.err_text.size() - 3000 : 0);
    EXPECT_LE(command_exit_status(bench), 1) << bench.err_text;
    succeeded += command_exit_status(bench) == 0;
  }
  EXPECT_GE(succeeded, 1);
  std::map<std::string, int> done;
  std::map<std::string, int> by_run;
  for (const DoneRow& row : done_rows(kpap({"log", "export"}, site.env(site.uri())).out)) {
    ++done[row.capcode_a];
    ++by_run[row.run];
  }
  EXPECT_EQ(done.size(), 24u);
  for (const auto& [capcode, count] : done) EXPECT_EQ(count, 1) << capcode;
  EXPECT_EQ(by_run.size(), 2u) << "both benches took rows";
}

// A bench killed with SIGKILL in the middle of a row holds it no longer
// than its lease: another bench takes it then and names it possibly written.
TEST(DatabaseLogBenches, ARowOfAKilledBenchIsTakenOverOnceItsLeaseRunsOut) {
  Site site;
  START_SERVER(site);
  const std::string plan = plan_of(site.dir + "/plan.csv", 1);
  PagerSim first, second;
  ASSERT_TRUE(sim_start(first, {"--pace", "--seed", "3"}));
  ASSERT_TRUE(sim_start(second, {"--seed", "4"}));
  CommandProcess killed;
  ASSERT_TRUE(command_start(killed, {"batch", plan, "-p", first.path, "--auto"}, site.env(site.uri())));
  ASSERT_TRUE(command_wait_err(killed, "Writing", 1, 30000)) << killed.err_text;
  kill(killed.pid, SIGKILL);
  ASSERT_TRUE(command_wait_exit(killed));
  // The other bench, started at once, finds the row claimed and passes over it.
  Ran early = kpap({"batch", plan, "-p", second.path, "--auto"}, site.env(site.uri()));
  EXPECT_NE(early.err.find("taken by another kpap, passed over"), std::string::npos) << early.err;
  // Once the lease has run out (by the server's clock) the row is free, and its taker says what it took over.
  std::string out;
  for (int tries = 0; tries < 400; ++tries) {
    ASSERT_TRUE(pg_sql(site.server, "SELECT count(*) FROM kpap.claims WHERE renewed > now() - interval '30 s'", out));
    if (out == "0\n") break;
    usleep(100 * 1000);
  }
  ASSERT_EQ(out, "0\n");
  Ran later = kpap({"batch", plan, "-p", second.path, "--auto"}, site.env(site.uri()));
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_NE(later.err.find("taken over from an ended run (station " + first.path), std::string::npos) << later.err;
  EXPECT_NE(later.err.find("possibly written: check that pager before use"), std::string::npos) << later.err;
  ASSERT_TRUE(pg_sql(site.server, "SELECT taken_over <> '' FROM kpap.log WHERE operation = 'batch-claim' AND result_text = 'claim' ORDER BY id DESC LIMIT 1", out));
  EXPECT_EQ(out, "t\n");
}

// The server stopped as if it crashed while two benches run, started again
// 20 s later: no row starts meanwhile, the rows under way end, no line is lost
// or stored twice, no row is on two pagers, and both runs go on to the end.
TEST(DatabaseLogBenches, TwoBenchesPauseWhileTheServerIsAwayAndLoseNothing) {
  Site site;
  START_SERVER(site);
  const std::string plan = plan_of(site.dir + "/plan.csv", 12);
  PagerSim sims[4];
  CommandProcess benches[2];
  for (int b = 0; b < 2; ++b) {
    std::vector<std::string> args = {"batch", plan, "--auto"};
    for (int s = 0; s < 2; ++s) {
      PagerSim& sim = sims[b * 2 + s];
      ASSERT_TRUE(sim_start(sim, {"--pace", "--next-pager", "--gap", "1000", "--seed", std::to_string(20 + b * 2 + s)}));
      args.insert(args.end(), {"-p", sim.path});
    }
    ASSERT_TRUE(command_start(benches[b], args, site.env(site.uri())));
  }
  for (CommandProcess& bench : benches) ASSERT_TRUE(command_wait_err(bench, "written and verified", 1, 60000)) << bench.err_text;
  ASSERT_TRUE(pg_server_stop(site.server));
  for (CommandProcess& bench : benches)
    ASSERT_TRUE(command_wait_err(bench, "finishing rows under way, starting none", 1, 30000)) << bench.err_text;
  sleep(20);
  ASSERT_TRUE(pg_server_restart(site.server));
  for (CommandProcess& bench : benches) {
    ASSERT_TRUE(command_wait_exit(bench, 180000)) << bench.err_text;
    EXPECT_LE(command_exit_status(bench), 1) << bench.err_text;
    EXPECT_NE(bench.err_text.find("log reachable again"), std::string::npos) << bench.err_text;
    // Between the two messages no row was begun.
    size_t away = bench.err_text.find("starting none"), back = bench.err_text.find("log reachable again");
    std::string paused = bench.err_text.substr(away, back - away);
    EXPECT_EQ(paused.find(": writing"), std::string::npos) << paused;
  }
  std::map<std::string, int> done;
  for (const DoneRow& row : done_rows(kpap({"log", "export"}, site.env(site.uri())).out)) ++done[row.capcode_a];
  EXPECT_EQ(done.size(), 12u);
  for (const auto& [capcode, count] : done) EXPECT_EQ(count, 1) << capcode;
  std::string out;
  ASSERT_TRUE(pg_sql(site.server, "SELECT count(*) FROM (SELECT origin, seq FROM kpap.log GROUP BY 1, 2 HAVING count(*) > 1) d", out));
  EXPECT_EQ(out, "0\n");
  const std::string spool = site.dir + "/state/kpap/service-log-spool";
  EXPECT_TRUE(!fs::exists(spool) || fs::is_empty(spool)) << "every spooled line was sent";
}

}  // namespace
