// Several stations in one kpap batch --auto, each a simulated pager on a
// pseudo-terminal of its own (most replaced by a new one after each F6, as
// a technician plugs the next): every row once on a pager of its own, a
// failed row tried again on another station, a silent pager or a pulled
// adapter holding up nobody, Ctrl-C leaving every pager in operation mode.
#include <gtest/gtest.h>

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

std::vector<std::string> bench_pager(int seed, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--next-pager", "--gap", "300", "--seed", std::to_string(seed)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The pager on the line is in operation mode: a read (which needs service mode) is refused.
bool in_operation_mode(const PagerSim& sim) {
  CommandProcess read;
  if (!command_start(read, {"read", "-p", sim.path})) return false;
  command_wait_exit(read);
  return command_exit_status(read) == 1 && read.err_text.find("not in service mode") != std::string::npos;
}

TEST(BenchStations, FourStationsProgramOnePlanEachRowOnceOnAPagerOfItsOwn) {
  Bench bench(10);
  PagerSim sims[4];
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sim_start(sims[i], bench_pager(i + 1)));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&sims[0], &sims[1], &sims[2], &sims[3]}));
  ASSERT_TRUE(command_wait_exit(run, 60000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  std::set<std::string> rows, esids, stations;
  for (const auto& line : bench.rows_of("batch-row")) {
    EXPECT_EQ(line.at("result"), "0");
    EXPECT_TRUE(rows.insert(line.at("row")).second) << "row " << line.at("row") << " twice";
    EXPECT_TRUE(esids.insert(line.at("esid")).second) << "ESID " << line.at("esid") << " twice";
    stations.insert(line.at("station"));
  }
  EXPECT_EQ(rows.size(), 10u);
  EXPECT_EQ(stations.size(), 4u);  // each took its share
  EXPECT_EQ(bench.rows_of("batch-claim").size(), 20u);  // each row claimed and given back
  EXPECT_NE(run.err_text.find("done 10, failed 0, left 0"), std::string::npos) << run.err_text;
}

// Row 1 fails on station 1 (its pager refuses bank 0) and is done on station 2's next pager.
TEST(BenchStations, AFailedRowIsTriedAgainOnAnotherPager) {
  Bench bench(2);
  PagerSim refusing, good;
  ASSERT_TRUE(sim_start(refusing, {"--fault", "a0:nak"}));
  ASSERT_TRUE(sim_start(good, bench_pager(2)));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&refusing, &good}));
  ASSERT_TRUE(command_wait_exit(run, 30000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  std::vector<std::string> outcomes;
  for (const auto& line : bench.rows_of("batch-row"))
    outcomes.push_back(line.at("row") + (line.at("station") == refusing.path ? "@1:" : "@2:") + line.at("result"));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"1@1:17", "2@2:0", "1@2:0"}));
  EXPECT_NE(run.err_text.find("unplug the pager (ESID"), std::string::npos) << run.err_text;
  EXPECT_TRUE(in_operation_mode(refusing));
}

// A pager that answers the probe but never ENQ keeps its station busy; the other programs every row.
TEST(BenchStations, ASilentPagerHoldsUpNoOtherStation) {
  Bench bench(3);
  PagerSim silent, good;
  ASSERT_TRUE(sim_start(silent, {"--fault", "05:silent"}));
  ASSERT_TRUE(sim_start(good, bench_pager(2)));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&silent, &good}));
  ASSERT_TRUE(command_wait_exit(run, 25000)) << run.err_text;  // well before the silent one's 30 s of ENQs
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  EXPECT_EQ(bench.rows_of("batch-row").size(), 3u);
}

// The adapter of station 1 is pulled while it writes: it stops alone, its row is done on station 2.
TEST(BenchStations, AStationWhosePortFailsStopsAlone) {
  Bench bench(3);
  PagerSim pulled, good;
  ASSERT_TRUE(sim_start(pulled, {"--pace"}));
  ASSERT_TRUE(sim_start(good, bench_pager(2, {"--pace"})));
  CommandProcess run;
  ASSERT_TRUE(start_bench(run, bench, {&pulled, &good}));
  ASSERT_TRUE(command_wait_err(run, "station 1 (" + pulled.path + "): row 1 (capcode A 1119): Writing options"));
  kill(pulled.pid, SIGKILL);
  ASSERT_TRUE(command_wait_exit(run, 30000)) << run.err_text;
  EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
  EXPECT_NE(run.err_text.find("station 1 (" + pulled.path + "): Error in serial communication!"), std::string::npos)
      << run.err_text;
  std::map<std::string, std::string> done;
  for (const auto& line : bench.rows_of("batch-row"))
    if (line.at("result") == "0") done[line.at("row")] = line.at("station");
  EXPECT_EQ(done.size(), 3u);
  EXPECT_EQ(done["1"], good.path);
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
