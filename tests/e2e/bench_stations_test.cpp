// Several stations in one kpap batch --auto, each a simulated pager on a
// pseudo-terminal of its own: every row once on a pager of its own, a
// failed row tried again on another station's pager, a silent pager or a
// pulled adapter holding up nobody, Ctrl-C leaving every pager in operation mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "tests/e2e/command_process.h"
#include "tests/e2e/harness.h"
#include "tests/support/temp_dir.h"

namespace {

struct Bench {
  std::string dir = make_temp_dir("kpap-e2e-stations-");
  std::string log = dir + "/service-log.csv";
  std::string plan = dir + "/plan.csv";
  explicit Bench(int rows) {
    std::ofstream out(plan);
    out << "capcode_a,user_name\n";
    for (int i = 1; i <= rows; ++i) out << 1111 + 8 * i << ",Unit " << i << "\n";
  }
  ~Bench() { std::filesystem::remove_all(dir); }

  // The log's lines, the header first, each as many cells as the header.
  std::vector<CsvRecord> lines() const {
    std::ifstream in(log, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    CsvTable table;
    std::string error;
    EXPECT_TRUE(csv_read(text, table, error)) << error;
    for (const CsvRecord& line : table.records) EXPECT_EQ(line.size(), table.records[0].size());
    return table.records;
  }
  // Cell name of every line whose operation is op.
  std::vector<std::map<std::string, std::string>> rows_of(const std::string& op) const {
    std::vector<CsvRecord> all = lines();
    std::vector<std::map<std::string, std::string>> out;
    for (size_t r = 1; r < all.size(); ++r) {
      if (all[r][3] != op) continue;
      std::map<std::string, std::string> cells;
      for (size_t i = 0; i < all[0].size() && i < all[r].size(); ++i) cells[all[0][i]] = all[r][i];
      out.push_back(cells);
    }
    return out;
  }
};

// kpap batch --auto on the given simulators' lines.
bool start_bench(CommandProcess& run, const Bench& bench, const std::vector<PagerSim*>& sims,
                 std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"batch", bench.plan, "--auto"};
  for (PagerSim* sim : sims) {
    args.push_back("-p");
    args.push_back(sim->path);
  }
  args.insert(args.end(), more.begin(), more.end());
  return command_start(run, args, {{"KPAP_LOG", bench.log}});
}

// The pager on the line is in operation mode: a read (which needs service mode) is refused.
bool in_operation_mode(const PagerSim& sim) {
  CommandProcess read;
  if (!command_start(read, {"read", "-p", sim.path})) return false;
  command_wait_exit(read);
  return command_exit_status(read) == 1 && read.err_text.find("not in service mode") != std::string::npos;
}

TEST(BenchStations, FourStationsProgramOnePlanEachRowOnceOnAPagerOfItsOwn) {
  Bench bench(4);
  PagerSim sims[4];
  for (PagerSim& sim : sims) ASSERT_TRUE(sim_start(sim, {}));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&sims[0], &sims[1], &sims[2], &sims[3]}));
  ASSERT_TRUE(command_wait_exit(run, 30000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  std::set<std::string> rows, stations;
  for (const auto& line : bench.rows_of("batch-row")) {
    EXPECT_EQ(line.at("result"), "0");
    EXPECT_TRUE(rows.insert(line.at("row")).second) << "row " << line.at("row") << " twice";
    EXPECT_TRUE(stations.insert(line.at("station")).second) << line.at("station") << " twice";
  }
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(bench.rows_of("batch-claim").size(), 8u);  // each row claimed and given back
  EXPECT_NE(run.err_text.find("done 4, failed 0, retried 0, skipped 0, interrupted 0, left 0"), std::string::npos) << run.err_text;
  for (PagerSim& sim : sims) EXPECT_TRUE(in_operation_mode(sim)) << sim.path;
}

// Station 1's pager refuses bank 0; station 2's answers only after the
// first four probes, finds no row waiting and keeps its pager until row 1
// comes back to be written there.
TEST(BenchStations, AFailedRowIsTriedAgainOnAnotherPager) {
  Bench bench(1);
  PagerSim refusing, late;
  ASSERT_TRUE(sim_start(refusing, {"--fault", "a0:nak"}));
  ASSERT_TRUE(sim_start(late, {"--fault", "16:silent:1x4"}));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&refusing, &late}));
  ASSERT_TRUE(command_wait_exit(run, 30000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  std::vector<std::string> outcomes;
  for (const auto& line : bench.rows_of("batch-row"))
    outcomes.push_back(line.at("row") + (line.at("station") == refusing.path ? "@1:" : "@2:") + line.at("result"));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"1@1:17", "1@2:0"}));
  EXPECT_NE(run.err_text.find("failed: 8031 cannot receive data from PC!"), std::string::npos) << run.err_text;
  EXPECT_NE(run.err_text.find("unplug the pager (ESID 7654321"), std::string::npos) << run.err_text;
  EXPECT_TRUE(in_operation_mode(refusing));
  EXPECT_TRUE(in_operation_mode(late));
}

// A pager that answers the probe but never ENQ keeps its station busy; the
// other takes the row, and the run ends without waiting out the ENQs.
TEST(BenchStations, ASilentPagerHoldsUpNoOtherStation) {
  Bench bench(1);
  PagerSim silent, good;
  ASSERT_TRUE(sim_start(silent, {"--fault", "05:silent"}));
  ASSERT_TRUE(sim_start(good, {}));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&silent, &good}));
  ASSERT_TRUE(command_wait_exit(run, 10000)) << run.err_text;  // the silent one's ENQs would take 30 s
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  std::vector<std::map<std::string, std::string>> rows = bench.rows_of("batch-row");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("station"), good.path);
}

// The adapter of the station writing the row is pulled: that station's row
// fails, and the row is done on the other one's pager, which waited for it.
TEST(BenchStations, AStationWhosePortFailsStopsAlone) {
  Bench bench(1);
  PagerSim sims[2];
  for (PagerSim& sim : sims) ASSERT_TRUE(sim_start(sim, {"--pace"}));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&sims[0], &sims[1]}));
  ASSERT_TRUE(command_wait_err(run, "(capcode A 1119, Unit 1): Writing options: Bank 0")) << run.err_text;
  int writing = run.err_text.find("station 1 (" + sims[0].path + "): row 1") != std::string::npos ? 0 : 1;
  kill(sims[writing].pid, SIGKILL);
  ASSERT_TRUE(command_wait_exit(run, 30000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  // The row's failure names the port's (whether the station's next probe finds the port gone depends on when the run ends).
  EXPECT_NE(run.err_text.find("station " + std::to_string(writing + 1) + " (" + sims[writing].path +
                              "): row 1 (capcode A 1119, Unit 1) failed: Error in serial communication!"),
            std::string::npos)
      << run.err_text;
  std::vector<std::string> outcomes;
  for (const auto& line : bench.rows_of("batch-row")) outcomes.push_back(line.at("station") + ":" + line.at("result"));
  EXPECT_EQ(outcomes, (std::vector<std::string>{sims[writing].path + ":25", sims[1 - writing].path + ":0"}));
}

// Ctrl-C while all four write: each write and its read-back end, each pager
// goes back to operation mode, and each is either done or named.
TEST(BenchStations, CtrlCLetsEveryWriteFinishAndReturnsEveryPager) {
  Bench bench(8);
  PagerSim sims[4];
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sim_start(sims[i], {"--pace", "--seed", std::to_string(i + 1)}));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&sims[0], &sims[1], &sims[2], &sims[3]}));
  ASSERT_TRUE(command_wait_err(run, "Writing options", 4, 20000)) << run.err_text;
  kill(run.pid, SIGINT);
  ASSERT_TRUE(command_wait_exit(run, 20000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 130) << run.err_text;
  EXPECT_EQ(bench.rows_of("batch-row").size(), 4u);
  for (const auto& line : bench.rows_of("batch-row")) EXPECT_EQ(line.at("result"), "0") << line.at("result_text");
  for (PagerSim& sim : sims) EXPECT_TRUE(in_operation_mode(sim)) << sim.path;
}

}  // namespace

namespace {

// Without --auto: each station says it is ready, its number starts it, and
// after a failure its number with r or s answers; nothing typed for one
// station is taken by another.
TEST(BenchStations, WithoutAutoTheOperatorStartsEachStationByItsNumber) {
  Bench bench(3);
  PagerSim refusing_once, good;
  ASSERT_TRUE(sim_start(refusing_once, {"--fault", "a0:nak:1"}));
  ASSERT_TRUE(sim_start(good, {}));
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", bench.plan, "-p", refusing_once.path, "-p", good.path},
                            {{"KPAP_LOG", bench.log}}));
  ASSERT_TRUE(command_wait_err(run, "station 2 (" + good.path + "): connect a pager, then type 2"));
  command_send(run, "2\n");
  ASSERT_TRUE(command_wait_err(run, "row 1 (capcode A 1119, Unit 1): written and verified")) << run.err_text;
  command_send(run, "1\n");
  // Bank 0 refused: read back, the pager is named by what it holds, nothing new.
  ASSERT_TRUE(command_wait_err(run, "write again; 1 r retries, 1 s skips (ESID 7654321, capcode A 0001111, B "))
      << run.err_text;
  EXPECT_NE(run.err_text.find(", read back)"), std::string::npos) << run.err_text;
  command_send(run, "1\n7\n2 r\n");  // not what station 1 asks for, no station 7, station 2 has nothing to retry
  ASSERT_TRUE(command_wait_err(run, "station 2 has no failed row to retry or skip"));
  EXPECT_NE(run.err_text.find("station 1 waits for 1 r or 1 s"), std::string::npos) << run.err_text;
  EXPECT_NE(run.err_text.find("type a station's number (1 to 2) once its pager is in; N r, N s after a failure; q stops"),
            std::string::npos)
      << run.err_text;
  command_send(run, "1 r\n");  // the pager refused once: row 2 is written on it now
  ASSERT_TRUE(command_wait_err(run, "row 2 (capcode A 1127, Unit 2): written and verified"));
  command_send(run, "q\n");
  ASSERT_TRUE(command_wait_exit(run)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 1) << run.err_text;  // row 3 is left
  std::vector<std::string> outcomes;
  for (const auto& line : bench.rows_of("batch-row"))
    outcomes.push_back(line.at("row") + (line.at("station") == good.path ? "@2:" : "@1:") + line.at("result"));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"1@2:0", "2@1:17", "2@1:0"}));
  EXPECT_NE(run.err_text.find("done 2, failed 0, retried 1, skipped 0, interrupted 0, left 1"), std::string::npos) << run.err_text;
}

}  // namespace

namespace {

// --json: each line an object: steps as they change, each row with its station, the summary last.
TEST(BenchStations, JsonObjectsNameTheirStation) {
  Bench bench(2);
  PagerSim sims[2];
  for (PagerSim& sim : sims) ASSERT_TRUE(sim_start(sim, {}));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&sims[0], &sims[1]}, {"--json"}));
  ASSERT_TRUE(command_wait_exit(run, 30000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  std::map<std::string, int> types;
  std::set<std::string> row_stations;
  std::string last;
  for (size_t at = 0, end; (end = run.out_text.find('\n', at)) != std::string::npos; at = end + 1) {
    last = run.out_text.substr(at, end - at);
    ASSERT_EQ(last.rfind("{\"type\": \"", 0), 0u) << last;
    std::string type = last.substr(10, last.find('"', 10) - 10);
    ++types[type];
    if (type == "row") {
      EXPECT_NE(last.find("\"result\": {\"code\": 0, \"text\": \"done\"}"), std::string::npos) << last;
      row_stations.insert(last.substr(last.find("\"station\": "), 12));
    }
  }
  EXPECT_EQ(types["row"], 2);
  EXPECT_EQ(types["summary"], 1);
  EXPECT_GT(types["step"], 4);
  EXPECT_EQ(row_stations.size(), 2u);
  EXPECT_EQ(last.rfind("{\"type\": \"summary\", \"done\": 2,", 0), 0u) << last;
}

}  // namespace

namespace {

// Standard output a pipe that nobody reads while eight stations program:
// every row is done meanwhile, and every JSON object comes out once the pipe
// is read again.
TEST(BenchStations, APipeThatStopsReadingHoldsUpNoStation) {
  Bench bench(8);
  PagerSim sims[8];
  std::vector<PagerSim*> lines;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(sim_start(sims[i], {"--seed", std::to_string(i + 1)}));
    lines.push_back(&sims[i]);
  }
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, lines, {"--json"}));
  ASSERT_GT(fcntl(run.out, F_SETPIPE_SZ, 4096), 0);  // a pipe that fills after a few objects
  // Standard error read on, standard output not at all, until the log holds every row done.
  auto done_rows = [&] {
    size_t done = 0;
    for (const auto& line : bench.rows_of("batch-row")) done += line.at("result") == "0";
    return done;
  };
  for (int waited = 0; done_rows() < 8 && waited < 20000; waited += 50) {
    pollfd p{run.err, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char bytes[4096];
      ssize_t n = read(run.err, bytes, sizeof bytes);
      if (n > 0) run.err_text.append(bytes, static_cast<size_t>(n));
    }
  }
  EXPECT_EQ(done_rows(), 8u) << run.err_text;
  ASSERT_TRUE(command_wait_exit(run, 30000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = 0; (at = run.out_text.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
  };
  size_t rows = count("{\"type\": \"row\","), summaries = count("{\"type\": \"summary\",");
  EXPECT_EQ(rows, 8u) << run.out_text;
  EXPECT_EQ(summaries, 1u) << run.out_text;
}

}  // namespace

namespace {

// A bench killed in the middle of a row: the next bench takes the dead run's
// claim over, names the station, device and row it held as possibly written,
// on standard error and in its JSON, and does the row.
TEST(BenchStations, AKilledBenchsRowIsTakenOverAndItsPagerNamed) {
  Bench bench(1);
  PagerSim killed_on, next;
  ASSERT_TRUE(sim_start(killed_on, {"--pace"}));
  ASSERT_TRUE(sim_start(next, {"--seed", "2"}));
  CommandProcess first;
  ASSERT_TRUE(start_bench(first, bench, {&killed_on}));
  ASSERT_TRUE(command_wait_err(first, "Writing options")) << first.err_text;
  kill(first.pid, SIGKILL);
  ASSERT_TRUE(command_wait_exit(first));

  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&next}, {"--resume", "--json"}));
  ASSERT_TRUE(command_wait_exit(run, 20000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  EXPECT_NE(run.err_text.find("row 1: taken over from an ended run (station " + killed_on.path + ", device " +
                              killed_on.path + ", row 1): possibly written: check that pager before use"),
            std::string::npos)
      << run.err_text;
  EXPECT_NE(run.out_text.find("{\"type\": \"taken_over\", \"station\": 1, \"row\": 1, \"ended_run\": "), std::string::npos)
      << run.out_text;
  std::vector<std::map<std::string, std::string>> rows = bench.rows_of("batch-row");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("station"), next.path);
}

}  // namespace
