// kpap batch --auto against simulated pagers on pseudo-terminals: a station
// finds the pager plugged in by itself, writes only a blank one, never the
// same one twice, and two runs on one plan and one log share its rows out.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "tests/e2e/command_process.h"
#include "tests/e2e/harness.h"
#include "tests/support/temp_dir.h"

namespace {

struct Bench {
  std::string dir = make_temp_dir("kpap-e2e-bench-");
  std::string log = dir + "/service-log.csv";
  std::string plan = dir + "/plan.csv";
  Bench() { std::ofstream(plan) << "capcode_a,user_name\n1119,One\n1127,Two\n1135,Three\n"; }
  ~Bench() { std::filesystem::remove_all(dir); }
  Environment env() const { return {{"KPAP_LOG", log}}; }

  // The log's lines (header left out) whose operation is op.
  std::vector<CsvRecord> lines(const std::string& op) const {
    std::ifstream in(log, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    CsvTable table;
    std::string error;
    EXPECT_TRUE(csv_read(text, table, error)) << error;
    std::vector<CsvRecord> out;
    for (size_t r = 1; r < table.records.size(); ++r) {
      EXPECT_EQ(table.records[r].size(), table.records[0].size()) << "line " << table.lines[r];
      if (table.records[r][3] == op) out.push_back(table.records[r]);
    }
    return out;
  }
};

constexpr size_t RESULT = 4, TEXT = 5, USER_NAME = 11, ROW = 13;

// Ctrl-C once the station waits for its pager to go: status 130.
void stop(CommandProcess& run) {
  kill(run.pid, SIGINT);
  ASSERT_TRUE(command_wait_exit(run, 5000));
  EXPECT_EQ(command_exit_status(run), 130) << run.err_text;
}

// The pager stays on its cable after its row: the station probes on, and
// programs it once; it was returned to operation mode.
TEST(BenchAuto, APagerLeftOnTheCableIsProgrammedOnce) {
  Bench bench;
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {}));
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", bench.plan, "-p", sim.path, "--auto"}, bench.env()));
  command_close_input(run);  // --auto needs no input: its end stops nothing
  ASSERT_TRUE(command_wait_err(run, "written and verified"));
  ASSERT_TRUE(command_wait_err(run, "unplug the pager"));
  usleep(2000 * 1000);  // four probes the pager answers
  stop(run);
  EXPECT_EQ(run.out_text, "1,7654321\n");
  std::vector<CsvRecord> rows = bench.lines("batch-row");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][RESULT], "0");
  EXPECT_EQ(bench.lines("service-on").size(), 1u);
  EXPECT_EQ(bench.lines("service-off").size(), 1u);
  std::vector<CsvRecord> claims = bench.lines("batch-claim");
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(claims[0][TEXT], "claim");
  EXPECT_EQ(claims[1][TEXT], "release");
  EXPECT_NE(run.err_text.find("done 1, failed 0, retried 0, skipped 0, interrupted 0, left 2"), std::string::npos) << run.err_text;
}

// A customer's pager plugged in to be read (capcode A not the template's)
// is named and left as it is; --any-pager writes it.
TEST(BenchAuto, OnlyABlankPagerIsWritten) {
  Bench bench;
  std::string templ = bench.dir + "/template.cfg";
  PagerSim source;
  ASSERT_TRUE(sim_start(source, {"--mode", "service"}));
  CommandProcess read;
  ASSERT_TRUE(command_start(read, {"read", "-p", source.path, "-o", templ}));
  ASSERT_TRUE(command_wait_exit(read));
  ASSERT_EQ(command_exit_status(read), 0) << read.err_text;
  CommandProcess set;
  ASSERT_TRUE(command_start(set, {"set", templ, "capcode_a=1103"}));
  ASSERT_TRUE(command_wait_exit(set));
  ASSERT_EQ(command_exit_status(set), 0) << set.err_text;

  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {}));
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", bench.plan, "-p", sim.path, "--auto", "--template", templ}, bench.env()));
  ASSERT_TRUE(command_wait_err(run, "not a blank pager (ESID 7654321, capcodes 0001111 (7)"));
  ASSERT_TRUE(command_wait_err(run, "unplug the pager"));
  stop(run);
  EXPECT_EQ(run.out_text, "");
  EXPECT_TRUE(bench.lines("write").empty());
  EXPECT_TRUE(bench.lines("batch-claim").empty());
  EXPECT_EQ(bench.lines("service-off").size(), 1u);

  CommandProcess any;
  ASSERT_TRUE(command_start(any, {"batch", bench.plan, "-p", sim.path, "--auto", "--any-pager", "--template", templ},
                            bench.env()));
  ASSERT_TRUE(command_wait_err(any, "written and verified", 1, 20000)) << any.err_text;
  stop(any);
  EXPECT_EQ(bench.lines("batch-row").size(), 1u);
}

// Two runs on one plan and one log, a pager each: each takes a row of its
// own, claimed in the log before it starts; also when the log was begun by
// an older kpap, and when the second run reaches the plan by another path or
// as a copy with its columns in another order.
TEST(BenchAuto, TwoRunsOnOnePlanNeverTakeTheSameRow) {
  const std::string older_header = "time,front_end,device,operation,result,result_text,esid,capcode_a,capcode_b,"
                                   "capcode_c,customer_name,user_name,plan,row\r\n";
  const struct {
    const char* what;
    std::string log;          // what the log holds before
    std::string second_plan;  // where the second run finds the plan, beside the first's plan.csv
  } cases[] = {
      {"a new log", "", "plan.csv"},
      {"a log of an older kpap",
       older_header + "2026-12-24T04:00:00+00:00,command,/dev/x,read,0,done,7654321,1,2,3,A,B,,\r\n", "plan.csv"},
      {"the plan through a linked directory", "", "linked/plan.csv"},
      {"a copy of the plan with its columns reordered", "", "copy/PLAN.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench;
    if (!c.log.empty()) std::ofstream(bench.log, std::ios::binary) << c.log;
    std::filesystem::create_directory_symlink(bench.dir, bench.dir + "/linked");
    std::filesystem::create_directory(bench.dir + "/copy");
    std::ofstream(bench.dir + "/copy/PLAN.csv") << "user_name,capcode_a\nOne,1119\nTwo,1127\nThree,1135\n";
    const std::string plans[2] = {bench.plan, bench.dir + "/" + c.second_plan};
    PagerSim sims[2];
    CommandProcess runs[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(sim_start(sims[i], {"--seed", std::to_string(i + 1)}));
      ASSERT_TRUE(command_start(runs[i], {"batch", plans[i], "-p", sims[i].path, "--auto"}, bench.env()));
    }
    for (CommandProcess& run : runs) ASSERT_TRUE(command_wait_err(run, "written and verified"));
    for (CommandProcess& run : runs) stop(run);
    std::map<std::string, int> done;
    for (const CsvRecord& line : bench.lines("batch-row")) ++done[line[USER_NAME].substr(0, 5)];
    EXPECT_EQ(done.size(), 2u);
    for (const auto& [name, count] : done) EXPECT_EQ(count, 1) << name;
  }
}

TEST(BenchAuto, UsageAndPortTroubleEndAtOnce) {
  Bench bench;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"-p", "/dev/a", "-p", "/dev/a", "--auto"}, 2, "port '/dev/a' given twice"},
      {{"--any-pager"}, 2, "option '--any-pager' goes with '--auto'"},
      {{"-p", bench.dir + "/no-such-port", "--auto"}, 1, "; the station stops"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"batch", bench.plan};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CommandProcess run;
    ASSERT_TRUE(command_start(run, args, bench.env()));
    ASSERT_TRUE(command_wait_exit(run, 5000));
    EXPECT_EQ(command_exit_status(run), c.status) << run.err_text;
    EXPECT_NE(run.err_text.find(c.said), std::string::npos) << run.err_text;
  }
}

}  // namespace

namespace {

// On a terminal that moves its cursor the board is redrawn in place, each
// result printed above it; with TERM=dumb every event is a line of its own.
TEST(BenchAuto, TheBoardIsRedrawnInPlaceOnlyOnATerminalThatCan) {
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(term);
    Bench bench;
    PagerSim sim;
    ASSERT_TRUE(sim_start(sim, {}));
    CommandProcess run;
    Environment env = bench.env();
    env.push_back({"TERM", term});
    ASSERT_TRUE(command_start(run, {"batch", bench.plan, "-p", sim.path, "--auto"}, env, true));
    ASSERT_TRUE(command_wait_err(run, "written and verified"));
    bool live = std::string(term) == "xterm";
    if (live) {
      ASSERT_TRUE(command_wait_err(run, "done 1, failed 0, retried 0, skipped 0, interrupted 0, left 2"));
    }
    stop(run);
    EXPECT_EQ(run.err_text.find("\x1b[A") != std::string::npos, live) << run.err_text;
    EXPECT_EQ(run.err_text.find("1 " + sim.path + "  unplug the pager") != std::string::npos, live) << run.err_text;
    EXPECT_EQ(run.err_text.find("station 1 (" + sim.path + "): unplug the pager\r\n") != std::string::npos, !live)
        << run.err_text;
  }
}

}  // namespace
