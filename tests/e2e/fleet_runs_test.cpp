// Runs of one plan over time and side by side: a plan run again, benches
// sharing a log (an older one, a plan under another path, a run killed,
// a host whose clock is behind), a log that fills up, a row that comes back
// to a pager kept waiting, and output nobody reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/fleet_run.h"
#include "tests/support/json_text.h"

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The rows done in the log, each "ROW@PAGER", sorted.
std::vector<std::string> done_rows(const Fleet& fleet, const std::vector<const RackPager*>& pagers) {
  std::vector<std::string> out;
  for (const std::string& line : fleet.rows_logged(pagers)) {
    size_t colon = line.find(':');
    if (line.compare(colon, 3, ":0:") == 0) out.push_back(line.substr(0, colon) + "@" + line.substr(colon + 3));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Without --resume a plan the log holds done rows of is refused before any
// port is touched; --again programs them on new pagers, but never over a
// pager that holds one; --again with --resume is a usage error.
TEST(FleetRuns, ThePlanRunAgainWithoutResume) {
  for (FleetMode mode : {FleetMode::batch, FleetMode::auto_bench}) {
    SCOPED_TRACE(fleet_mode_name(mode));
    Fleet fleet(mode, 1);
    fleet.write_plan(PLAN_TWO);
    RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory());
    RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
    fleet.program_row_1_before(p);
    if (HasFatalFailure()) return;
    const size_t logged = log_lines(fleet.log).size();

    fleet.rack.plug(fleet.cables[0], &q);
    ASSERT_TRUE(fleet.start());
    ASSERT_TRUE(command_wait_exit(fleet.run)) << fleet.run.err_text;
    EXPECT_EQ(command_exit_status(fleet.run), 2) << fleet.run.err_text;
    for (const char* said : {"--resume", "--again"})
      EXPECT_NE(fleet.run.err_text.find(said), std::string::npos) << said << " in " << fleet.run.err_text;
    EXPECT_EQ(fleet.rack.bytes_seen(q), 0);
    EXPECT_EQ(log_lines(fleet.log).size(), logged);

    CommandProcess both;
    ASSERT_TRUE(fleet.start_other(both, fleet.cables, {"--again", "--resume"}));
    ASSERT_TRUE(command_wait_exit(both)) << both.err_text;
    EXPECT_EQ(command_exit_status(both), 2) << both.err_text;
    fleet.rack.plug(fleet.cables[0], nullptr);

    // --again: P, which holds row 1, is refused; Q is given row 1 again.
    fleet.new_run();
    ASSERT_TRUE(fleet.start({"--again"}));
    ASSERT_TRUE(fleet.offer(0, p)) << fleet.run.err_text;
    ASSERT_TRUE(command_wait_err(fleet.run, "his is the pager of row 1")) << fleet.run.err_text;
    ASSERT_TRUE(fleet.offer(0, q)) << fleet.run.err_text;
    ASSERT_TRUE(fleet.wait_rows(2)) << fleet.run.err_text;
    ASSERT_TRUE(fleet.finish()) << fleet.run.err_text;
    EXPECT_EQ(fleet.rows_logged({&p, &q}), (std::vector<std::string>{"1:0:P", "1:0:Q"}));
  }
}

// A pager plugged in while the only row is under way elsewhere is kept in
// service mode; when that row fails it comes back to this pager.
TEST(FleetRuns, AReturningRowIsTakenByAWaitingPager) {
  Fleet fleet(FleetMode::auto_bench);
  fleet.write_plan("capcode_a,user_name\n1119,Unit 1\n");
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory(), "a5:nak");
  RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
  p.freeze_at_banks = 1;  // P stops listening in the middle of the write, until thawed
  ASSERT_TRUE(fleet.start());
  ASSERT_TRUE(fleet.offer(0, p));
  ASSERT_TRUE(command_wait(fleet.run, [&] { return fleet.rack.frozen(p); }));
  ASSERT_TRUE(fleet.offer(1, q));
  const std::string waits = "station 2 (" + fleet.rack.path(fleet.cables[1]) + "): waiting for a row";
  ASSERT_TRUE(command_wait_err(fleet.run, waits)) << fleet.run.err_text;
  EXPECT_TRUE(fleet.rack.in_service_mode(q));
  fleet.rack.thaw(p);
  ASSERT_TRUE(command_wait_exit(fleet.run)) << fleet.run.err_text;
  EXPECT_EQ(command_exit_status(fleet.run), 0) << fleet.run.err_text;
  std::vector<std::string> logged = fleet.rows_logged({&p, &q});
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].substr(0, 2) + logged[0].substr(logged[0].size() - 2), "1::P") << logged[0];
  EXPECT_NE(logged[0], "1:0:P");
  EXPECT_EQ(logged[1], "1:0:Q");
  EXPECT_FALSE(fleet.rack.in_service_mode(q));
}

// Eight stations with their output to pipes nobody reads: every row is
// programmed and logged meanwhile; what was said is all there once read.
TEST(FleetRuns, OutputNobodyReadsHoldsUpNoStation) {
  constexpr int STATIONS = 8;
  Fleet fleet(FleetMode::auto_bench, STATIONS);
  std::string plan = "capcode_a,user_name\n";
  for (int i = 1; i <= STATIONS; ++i) plan += std::to_string(1111 + 8 * i) + ",Unit " + std::to_string(i) + "\n";
  fleet.write_plan(plan);
  std::vector<RackPager*> pagers;
  for (int i = 0; i < STATIONS; ++i) {
    pagers.push_back(&fleet.rack.pager("P" + std::to_string(i + 1), 1000001 + i, delivered_memory()));
    fleet.rack.plug(fleet.cables[i], pagers.back());
  }
  ASSERT_TRUE(fleet.start({"--json"}));
  // Pipes of one page each, so that a few lines fill them.
  fcntl(fleet.run.out, F_SETPIPE_SZ, 4096);
  fcntl(fleet.run.err, F_SETPIPE_SZ, 4096);
  // Nothing of its output is read until every row is logged done.
  bool all_done = false;
  for (int i = 0; i < 3000 && !all_done; ++i) {
    all_done = log_lines(fleet.log, "batch-row").size() == STATIONS;
    if (!all_done) usleep(10 * 1000);
  }
  int unread = 0;
  ioctl(fleet.run.out, FIONREAD, &unread);
  ASSERT_TRUE(all_done) << log_lines(fleet.log, "batch-row").size() << " rows logged";
  EXPECT_GT(unread, 2048) << "standard output never filled its pipe";
  ASSERT_TRUE(command_wait_exit(fleet.run, 30000));
  EXPECT_EQ(command_exit_status(fleet.run), 0) << fleet.run.err_text;
  EXPECT_EQ(occurrences(fleet.run.out_text, "{\"type\": \"row\""), static_cast<size_t>(STATIONS)) << fleet.run.out_text;
  EXPECT_EQ(occurrences(fleet.run.out_text, "{\"type\": \"summary\""), 1u);
  EXPECT_EQ(occurrences(fleet.run.err_text, "written and verified"), static_cast<size_t>(STATIONS));
}

// Two benches on one plan and one log, the second started once the first
// has claimed row 1: each row is done once, on a pager of its own.
struct TwoBenches {
  Fleet fleet{FleetMode::auto_bench, 1};
  int second_cable = fleet.rack.cable();
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory());
  RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
  CommandProcess other;

  // The first bench holds row 1 (P frozen after bank 0) while the second writes what is left.
  void begin(const std::string& second_plan = "") {
    p.freeze_at_banks = 1;
    ASSERT_TRUE(fleet.start());
    ASSERT_TRUE(fleet.offer(0, p));
    ASSERT_TRUE(command_wait(fleet.run, [&] { return fleet.rack.frozen(p); })) << fleet.run.err_text;
    fleet.rack.plug(second_cable, &q);
    ASSERT_TRUE(fleet.start_other(other, {second_cable}, {}, second_plan));
    ASSERT_TRUE(command_wait_err(other, "written and verified")) << other.err_text;
  }

  // As begin, then the first bench finishes row 1 and both are stopped.
  void run(const std::string& second_plan = "") {
    begin(second_plan);
    if (::testing::Test::HasFatalFailure()) return;
    fleet.rack.thaw(p);
    ASSERT_TRUE(command_wait_err(fleet.run, "written and verified")) << fleet.run.err_text;
    for (CommandProcess* run : {&fleet.run, &other}) {
      command_send(*run, "q\n");
      ASSERT_TRUE(command_wait_exit(*run)) << run->err_text;
    }
  }
};

// The second bench does row 2 while the first still writes row 1: it waits
// for row 1 instead of ending short, and both runs, which did every row
// between them, succeed. The first takes nothing more for a later pager.
TEST(FleetRuns, TwoBenchesThatDidEveryRowBetweenThemBothSucceed) {
  TwoBenches two;
  two.fleet.write_plan(PLAN_TWO);
  RackPager& r = two.fleet.rack.pager("R", 1000003, delivered_memory());
  const std::string r_before = held(two.fleet.rack, r);
  ASSERT_NO_FATAL_FAILURE(two.begin());
  two.fleet.rack.thaw(two.p);
  ASSERT_TRUE(command_wait_exit(two.other)) << two.other.err_text;
  EXPECT_EQ(command_exit_status(two.other), 0) << two.other.err_text;
  EXPECT_NE(two.other.err_text.find("done 2, by another run 1"), std::string::npos) << two.other.err_text;

  ASSERT_TRUE(command_wait_err(two.fleet.run, "written and verified")) << two.fleet.run.err_text;
  ASSERT_TRUE(two.fleet.offer(0, r)) << two.fleet.run.err_text;
  ASSERT_TRUE(command_wait_exit(two.fleet.run)) << two.fleet.run.err_text;
  EXPECT_EQ(command_exit_status(two.fleet.run), 0) << two.fleet.run.err_text;
  EXPECT_NE(two.fleet.run.err_text.find("done 2, by another run 1"), std::string::npos) << two.fleet.run.err_text;
  EXPECT_EQ(done_rows(two.fleet, {&two.p, &two.q, &r}), (std::vector<std::string>{"1@P", "2@Q"}));
  EXPECT_EQ(held(two.fleet.rack, r), r_before);
}

TEST(FleetRuns, TwoBenchesOnALogWithTheOlderHeader) {
  TwoBenches two;
  two.fleet.write_plan(PLAN_TWO);
  std::ofstream(two.fleet.log, std::ios::binary)
      << "time,front_end,device,operation,result,result_text,esid,capcode_a,capcode_b,capcode_c,customer_name,"
         "user_name,plan,row\r\n"
         "2026-12-01T09:00:00.000+00:00,command,/dev/ttyUSB0,read,0,OK,7000001,0001111 (7),0101111 (7),0201111 "
         "(7),VARODYNE,KESTRELWAVE,,\r\n";
  two.run();
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(done_rows(two.fleet, {&two.p, &two.q}), (std::vector<std::string>{"1@P", "2@Q"}));
  // One layout: today's header, every line as long, the older line kept.
  std::vector<LogLine> lines = log_lines(two.fleet.log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["esid"], "7000001");
  EXPECT_TRUE(lines[0].count("taken_over"));
}

TEST(FleetRuns, TwoBenchesOnThePlanReachedThroughASymlinkedDirectory) {
  TwoBenches two;
  std::filesystem::create_directory(two.fleet.dir.file("plans"));
  std::filesystem::create_directory_symlink(two.fleet.dir.file("plans"), two.fleet.dir.file("linked"));
  two.fleet.plan = two.fleet.dir.file("plans/fleet.csv");
  two.fleet.write_plan(PLAN_TWO);
  two.run(two.fleet.dir.file("linked/fleet.csv"));
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(done_rows(two.fleet, {&two.p, &two.q}), (std::vector<std::string>{"1@P", "2@Q"}));
  // Resumed through the link, both rows are done before.
  CommandProcess resumed;
  ASSERT_TRUE(command_start(resumed, {"batch", two.fleet.dir.file("linked/fleet.csv"), "-p", two.fleet.rack.path(two.second_cable), "--resume"},
                            two.fleet.env()));
  ASSERT_TRUE(command_wait_exit(resumed));
  EXPECT_NE(resumed.err_text.find("2 of 2 rows done before, 0 left"), std::string::npos) << resumed.err_text;
  EXPECT_EQ(command_exit_status(resumed), 0) << resumed.err_text;
}

// A run whose clock is a minute behind this one's logs row 1 done while this
// run goes on: by its place in the log (after this run began) it is done,
// whatever its time stamp says.
TEST(FleetRuns, TwoBenchesWhoseClocksDifferByAMinute) {
  Fleet fleet(FleetMode::auto_bench, 1);
  fleet.write_plan(PLAN_TWO);
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory());
  RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
  // Row 1's line as another run writes it, taken from a run on a log of its own.
  const std::string log = fleet.log;
  fleet.log = fleet.dir.file("elsewhere.csv");
  fleet.program_row_1_before(p);
  if (HasFatalFailure()) return;
  std::ifstream in(fleet.log, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  fleet.log = log;
  size_t row_at = text.find(",batch-row,");
  ASSERT_NE(row_at, std::string::npos);
  size_t line_at = text.rfind('\n', row_at) + 1, line_end = text.find('\n', row_at) + 1;
  std::string row_line = text.substr(line_at, line_end - line_at);

  ASSERT_TRUE(fleet.start());
  ASSERT_TRUE(command_wait_err(fleet.run, "2 rows to program")) << fleet.run.err_text;
  // Stamped a minute before this run began, appended after it began.
  std::string stamp = row_line.substr(0, row_line.find(','));
  int minute = std::stoi(stamp.substr(14, 2));
  stamp.replace(14, 2, (minute == 0 ? "59" : (minute < 11 ? "0" : "") + std::to_string(minute - 1)));
  if (minute == 0) GTEST_SKIP() << "a minute back crosses the hour";
  std::ofstream(fleet.log, std::ios::binary | std::ios::app) << stamp << row_line.substr(row_line.find(','));
  ASSERT_TRUE(fleet.offer(0, q));
  ASSERT_TRUE(command_wait_err(fleet.run, "written and verified")) << fleet.run.err_text;
  ASSERT_TRUE(command_wait_exit(fleet.run)) << fleet.run.err_text;
  EXPECT_EQ(command_exit_status(fleet.run), 0) << fleet.run.err_text;
  EXPECT_EQ(done_rows(fleet, {&p, &q}), (std::vector<std::string>{"1@P", "2@Q"}));
  EXPECT_NE(fleet.run.err_text.find("by another run 1"), std::string::npos) << fleet.run.err_text;
}

// The plan's columns reordered, and a column of empty cells added, between two runs: its rows are the same rows.
TEST(FleetRuns, ColumnsReorderedBetweenRuns) {
  Fleet fleet(FleetMode::batch);
  fleet.write_plan(PLAN_TWO);
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory());
  fleet.program_row_1_before(p);
  if (HasFatalFailure()) return;
  fleet.write_plan(
      "user_name,customer_name,capcode_c,capcode_b,capcode_a\n"
      "Unit 1,,1135,1127,1119\n"
      "Unit 2,,1159,1151,1143\n");
  CommandProcess resumed;
  ASSERT_TRUE(fleet.start_other(resumed, fleet.cables, {"--resume"}));
  ASSERT_TRUE(command_wait_err(resumed, "rows done before")) << resumed.err_text;
  command_send(resumed, "q\n");
  ASSERT_TRUE(command_wait_exit(resumed));
  EXPECT_NE(resumed.err_text.find("1 of 2 rows done before, 1 left"), std::string::npos) << resumed.err_text;
}

// The log may grow by a claim and a few hundred bytes more than it holds
// after row 2: row 3's lines cannot be written, so the run stops there, naming row 3's
// pager as programmed but not logged, and row 4 never starts.
TEST(FleetRuns, ALogThatFillsUpAtRowThree) {
  for (FleetMode mode : {FleetMode::batch, FleetMode::auto_bench}) {
    SCOPED_TRACE(fleet_mode_name(mode));
    Fleet fleet(mode, 1);
    std::string plan = "capcode_a,user_name\n";
    for (int i = 1; i <= 5; ++i) plan += std::to_string(1111 + 8 * i) + ",Unit " + std::to_string(i) + "\n";
    fleet.write_plan(plan);
    std::vector<RackPager*> pagers;
    for (int i = 0; i < 5; ++i) pagers.push_back(&fleet.rack.pager("P" + std::to_string(i + 1), 1000001 + i, delivered_memory()));
    ASSERT_TRUE(fleet.start());
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(fleet.offer(0, *pagers[i]));
      ASSERT_TRUE(command_wait_err(fleet.run, "written and verified", i + 1)) << fleet.run.err_text;
    }
    ASSERT_TRUE(fleet.wait_rows(2));
    // Room for row 3's claim (each claim given back first), not for the row's lines.
    size_t claim = 0;
    if (mode == FleetMode::auto_bench) {
      ASSERT_TRUE(command_wait(fleet.run, [&] { return log_lines(fleet.log, "batch-claim").size() == 4; }));
      std::ifstream in(fleet.log, std::ios::binary);
      for (std::string line; std::getline(in, line);)
        if (line.find(",batch-claim,") != std::string::npos) claim = std::max(claim, line.size() + 1);
    }
    const rlim_t limit = std::filesystem::file_size(fleet.log) + claim + 300;
    rlimit small{limit, limit};
    ASSERT_EQ(prlimit(fleet.run.pid, RLIMIT_FSIZE, &small, nullptr), 0);
    ASSERT_TRUE(fleet.offer(0, *pagers[2]));
    ASSERT_TRUE(command_wait_exit(fleet.run, 20000)) << fleet.run.err_text;
    EXPECT_EQ(command_exit_status(fleet.run), 1) << fleet.run.err_text;
    EXPECT_EQ(held(fleet.rack, *pagers[2]), "1135 101111 Unit 3");
    EXPECT_NE(fleet.run.err_text.find("1000003"), std::string::npos) << "row 3's pager unnamed:\n" << fleet.run.err_text;
    EXPECT_EQ(fleet.run.err_text.find("Pager 4 of 5"), std::string::npos) << fleet.run.err_text;
    for (int i = 3; i < 5; ++i) EXPECT_EQ(fleet.rack.bytes_seen(*pagers[i]), 0);
  }
}

// A bench killed outright while it writes row 1 leaves its claim open: a
// bench started afterwards takes that row over at once, naming the station,
// device and row as possibly written, and the run it took it from.
TEST(FleetRuns, ABenchKilledAndTheNextTakingItsRow) {
  TwoBenches two;
  two.fleet.write_plan(PLAN_TWO);
  two.p.freeze_at_banks = 1;
  ASSERT_TRUE(two.fleet.start());
  ASSERT_TRUE(two.fleet.offer(0, two.p));
  ASSERT_TRUE(command_wait(two.fleet.run, [&] { return two.fleet.rack.frozen(two.p); }));
  kill(two.fleet.run.pid, SIGKILL);
  ASSERT_TRUE(command_wait_exit(two.fleet.run));
  std::vector<LogLine> claims = log_lines(two.fleet.log, "batch-claim");
  ASSERT_EQ(claims.size(), 1u);
  const std::string killed_run = claims[0]["run"];

  two.fleet.rack.plug(two.second_cable, &two.q);
  ASSERT_TRUE(two.fleet.start_other(two.other, {two.second_cable}));
  ASSERT_TRUE(command_wait_err(two.other, "possibly written: check that pager before use")) << two.other.err_text;
  ASSERT_TRUE(command_wait_err(two.other, "written and verified")) << two.other.err_text;
  command_send(two.other, "q\n");
  ASSERT_TRUE(command_wait_exit(two.other)) << two.other.err_text;
  EXPECT_NE(two.other.err_text.find(two.fleet.rack.path(two.fleet.cables[0])), std::string::npos) << two.other.err_text;
  EXPECT_EQ(done_rows(two.fleet, {&two.p, &two.q}), std::vector<std::string>{"1@Q"});
  bool named = false;
  for (const LogLine& line : log_lines(two.fleet.log, "batch-claim")) named = named || line.at("taken_over") == killed_run;
  EXPECT_TRUE(named) << "no claim line names the run taken over";
}

// The same while the other bench runs: it passed over row 1 (claimed by a
// live run) and goes on; once that run is killed, row 1 is free for it.
TEST(FleetRuns, ABenchKilledAndTheOtherStillRunningTakingItsRow) {
  TwoBenches two;
  two.fleet.write_plan(PLAN_TWO);
  RackPager& r = two.fleet.rack.pager("R", 1000003, delivered_memory());
  ASSERT_NO_FATAL_FAILURE(two.begin());
  kill(two.fleet.run.pid, SIGKILL);
  ASSERT_TRUE(command_wait_exit(two.fleet.run));
  // A new pager on the running bench's station takes row 1.
  const std::string gone = "(" + two.fleet.rack.path(two.second_cable) + "): waiting for a pager";
  two.fleet.rack.plug(two.second_cable, nullptr);
  ASSERT_TRUE(command_wait_err(two.other, gone)) << two.other.err_text;
  two.fleet.rack.plug(two.second_cable, &r);
  ASSERT_TRUE(command_wait_err(two.other, "possibly written: check that pager before use")) << two.other.err_text;
  ASSERT_TRUE(command_wait_exit(two.other)) << two.other.err_text;
  EXPECT_EQ(command_exit_status(two.other), 0) << two.other.err_text;
  EXPECT_NE(two.other.err_text.find(two.fleet.rack.path(two.fleet.cables[0])), std::string::npos) << two.other.err_text;
  EXPECT_EQ(done_rows(two.fleet, {&two.p, &two.q, &r}), (std::vector<std::string>{"1@R", "2@Q"}));
}

}  // namespace
