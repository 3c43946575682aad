// The rules of a fleet run one at a time, each where a slip would be quiet:
// a skipped row is never done, typed-ahead input answers nothing, failures
// show in the exit status, the bench forgets neither a skipped row nor a
// pager it met, and the log names the pager a row failed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/fleet_run.h"
#include "tests/support/json_text.h"

namespace {

// A pager refusing every write of bank 0, or only bank 2's first (banks 0-1 written).
const char REFUSES_BANK_0[] = "a0:nak", REFUSES_BANK_2_ONCE[] = "a5:nak:1";

TEST(FleetGuards, ASkippedRowIsNotDoneForResume) {
  Fleet fleet(FleetMode::batch);
  fleet.write_plan(PLAN_TWO);
  RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
  ASSERT_TRUE(fleet.start());
  ASSERT_TRUE(command_wait_err(fleet.run, "Pager 1 of 2"));
  command_send(fleet.run, "s\n");
  ASSERT_TRUE(command_wait_err(fleet.run, "Pager 2 of 2"));
  ASSERT_TRUE(fleet.offer(0, q));
  ASSERT_TRUE(command_wait_exit(fleet.run)) << fleet.run.err_text;
  EXPECT_EQ(command_exit_status(fleet.run), 1);
  EXPECT_EQ(fleet.rows_logged({&q}), (std::vector<std::string>{"1::-", "2:0:Q"}));

  CommandProcess again;
  ASSERT_TRUE(command_start(again, {"batch", fleet.plan, "-p", fleet.rack.path(fleet.cables[0]), "--resume"}, fleet.env()));
  ASSERT_TRUE(command_wait_err(again, "Pager 1 of 2 (capcode A 1119, Unit 1): connect it")) << again.err_text;
  EXPECT_NE(again.err_text.find("1 of 2 rows done before, 1 left"), std::string::npos) << again.err_text;
  command_send(again, "q\n");
  ASSERT_TRUE(command_wait_exit(again));
  EXPECT_EQ(command_exit_status(again), 1);
}

// An Enter typed before the first question shows is dropped: the pager on
// the cable hears nothing until the operator answers the question itself.
TEST(FleetGuards, AnEnterTypedBeforeTheFirstQuestionAnswersNothing) {
  Fleet fleet(FleetMode::batch);
  fleet.write_plan(PLAN_ONE);
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory());
  fleet.rack.plug(fleet.cables[0], &p);
  ASSERT_TRUE(command_start_on_terminal(fleet.run, {"batch", fleet.plan, "-p", fleet.rack.path(fleet.cables[0])},
                                        fleet.env()));
  command_send(fleet.run, "\n");
  ASSERT_TRUE(command_wait_err(fleet.run, "Pager 1 of 1 (capcode A 1119, Unit 1): connect it"));
  // The terminal echoed the Enter before the question came (it was typed ahead).
  if (fleet.run.err_text.rfind("\r\nPager 1 of 1", 0) != 0) GTEST_SKIP() << "the Enter came late: " << fleet.run.err_text;
  command_send(fleet.run, "q\n");
  ASSERT_TRUE(command_wait_exit(fleet.run));
  EXPECT_EQ(command_exit_status(fleet.run), 1) << fleet.run.err_text;
  EXPECT_EQ(fleet.rack.bytes_seen(p), 0) << fleet.run.err_text;
  EXPECT_TRUE(log_lines(fleet.log, "batch-row").empty());
}

// Every row failing, on every way of running a batch: exit 1, and the summary names the failures.
TEST(FleetGuards, ABatchWhoseRowsAllFailExitsOneAndSaysSo) {
  for (FleetMode mode : {FleetMode::batch, FleetMode::auto_bench, FleetMode::typed_bench}) {
    SCOPED_TRACE(fleet_mode_name(mode));
    Fleet fleet(mode, mode == FleetMode::typed_bench ? 2 : 1);
    fleet.write_plan(PLAN_ONE);
    RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory(), REFUSES_BANK_0);
    RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory(), REFUSES_BANK_0);
    ASSERT_TRUE(fleet.start());
    ASSERT_TRUE(fleet.offer(0, p));
    ASSERT_TRUE(command_wait_err(fleet.run, "8031 cannot receive data from PC!")) << fleet.run.err_text;
    ASSERT_TRUE(fleet.retry(0, q));
    ASSERT_TRUE(command_wait_err(fleet.run, "8031 cannot receive data from PC!", 2)) << fleet.run.err_text;
    ASSERT_TRUE(fleet.finish()) << fleet.run.err_text;
    EXPECT_EQ(command_exit_status(fleet.run), 1) << fleet.run.err_text;
    const char* summary = mode == FleetMode::batch ? "0 done (0 before), 0 skipped, 1 failed" : "done 0, failed 1";
    EXPECT_NE(fleet.run.err_text.find(summary), std::string::npos) << fleet.run.err_text;
  }
}

// Skipped at station 1 after its failure, the row is not given to station 2's pager.
TEST(FleetGuards, ARowSkippedAtAStationIsNeverHandedToAnother) {
  Fleet fleet(FleetMode::typed_bench);
  fleet.write_plan(PLAN_ONE);
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory(), REFUSES_BANK_0);
  RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
  fleet.rack.plug(fleet.cables[1], &q);
  ASSERT_TRUE(fleet.start());
  ASSERT_TRUE(fleet.offer(0, p));
  ASSERT_TRUE(command_wait_err(fleet.run, "1 r retries, 1 s skips")) << fleet.run.err_text;
  command_send(fleet.run, "1 s\n");
  ASSERT_TRUE(command_wait_err(fleet.run, "row 1 (capcode A 1119, Unit 1): skipped")) << fleet.run.err_text;
  command_send(fleet.run, "2\n");
  ASSERT_TRUE(fleet.finish()) << fleet.run.err_text;
  EXPECT_EQ(command_exit_status(fleet.run), 1) << fleet.run.err_text;
  EXPECT_EQ(fleet.rack.bytes_seen(q), 0) << fleet.run.err_text;
  EXPECT_EQ(fleet.rows_logged({&p, &q}), (std::vector<std::string>{"1:17:P", "1::-"}));
  std::vector<LogLine> rows = log_lines(fleet.log, "batch-row");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["result_text"], "skipped");
}

// The pager written in this run comes back (to another station on a bench):
// it is named as row 1's and left as it is; the next pager gets row 2.
TEST(FleetGuards, APagerProgrammedInThisRunIsNotWrittenAgain) {
  for (FleetMode mode : {FleetMode::batch, FleetMode::typed_bench}) {
    SCOPED_TRACE(fleet_mode_name(mode));
    Fleet fleet(mode);
    fleet.write_plan(PLAN_TWO);
    RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory());
    RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
    const int again = mode == FleetMode::batch ? 0 : 1;
    ASSERT_TRUE(fleet.start());
    ASSERT_TRUE(fleet.offer(0, p));
    ASSERT_TRUE(fleet.wait_rows(1)) << fleet.run.err_text;
    ASSERT_TRUE(fleet.offer(again, p));
    ASSERT_TRUE(command_wait_err(fleet.run, "his is the pager of row 1 (ESID 1000001)")) << fleet.run.err_text;
    ASSERT_TRUE(fleet.offer(again, q));
    ASSERT_TRUE(fleet.wait_rows(2)) << fleet.run.err_text;
    ASSERT_TRUE(fleet.finish()) << fleet.run.err_text;
    EXPECT_EQ(command_exit_status(fleet.run), 0) << fleet.run.err_text;
    EXPECT_EQ(fleet.rows_logged({&p, &q}), (std::vector<std::string>{"1:0:P", "2:0:Q"}));
    EXPECT_EQ(log_lines(fleet.log, "write").size(), 2u);
  }
}

// Two rows of the same values, allowed: two pagers get them, one each.
TEST(FleetGuards, IdenticalRowsAreEachProgrammed) {
  Fleet fleet(FleetMode::auto_bench);
  fleet.write_plan("capcode_a,user_name\n1119,Spare\n1119,Spare\n");
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory());
  RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
  ASSERT_TRUE(fleet.start({"--allow-duplicate-capcodes"}));
  ASSERT_TRUE(fleet.offer(0, p));
  ASSERT_TRUE(fleet.offer(1, q));
  ASSERT_TRUE(command_wait_exit(fleet.run)) << fleet.run.err_text;
  EXPECT_EQ(command_exit_status(fleet.run), 0) << fleet.run.err_text;
  // Either pager may take either row: each row done once, each pager once.
  std::vector<std::string> logged = fleet.rows_logged({&p, &q}), rows, pagers;
  for (const std::string& line : logged) {
    rows.push_back(line.substr(0, line.find(':')));
    pagers.push_back(line.substr(line.rfind(':') + 1));
    EXPECT_NE(line.find(":0:"), std::string::npos) << line;
  }
  std::sort(rows.begin(), rows.end());
  std::sort(pagers.begin(), pagers.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"1", "2"})) << fleet.run.err_text;
  EXPECT_EQ(pagers, (std::vector<std::string>{"P", "Q"})) << fleet.run.err_text;
  EXPECT_EQ(fleet.rack.holds(p).capcode_a, 1119);
  EXPECT_EQ(fleet.rack.holds(q).capcode_a, 1119);
}

// Half written by its first try, the pager is no blank one any more; plugged
// in again under --auto it is still taken for the row that failed on it.
TEST(FleetGuards, APagerARowFailedOnIsTakenAgainUnderAuto) {
  Fleet fleet(FleetMode::auto_bench, 1);
  fleet.write_plan(PLAN_ONE);
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory(), REFUSES_BANK_2_ONCE);
  ASSERT_TRUE(fleet.start());
  ASSERT_TRUE(fleet.offer(0, p));
  ASSERT_TRUE(command_wait_err(fleet.run, "banks 0-1 written")) << fleet.run.err_text;
  EXPECT_EQ(fleet.rack.holds(p).capcode_a, 1119);
  ASSERT_TRUE(fleet.offer(0, p));
  ASSERT_TRUE(command_wait_exit(fleet.run)) << fleet.run.err_text;
  EXPECT_EQ(command_exit_status(fleet.run), 0) << fleet.run.err_text;
  EXPECT_EQ(fleet.rows_logged({&p}), (std::vector<std::string>{"1:17:P", "1:0:P"}));
  EXPECT_EQ(held(fleet.rack, p), "1119 1127 Unit 1");
}

// The station's number typed while its row runs is refused, and starts no row once it is done.
TEST(FleetGuards, AStationNumberTypedWhileItIsBusyStartsNothing) {
  Fleet fleet(FleetMode::typed_bench);
  fleet.write_plan(PLAN_TWO);
  RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory(), "delay=3");  // a write of seconds
  ASSERT_TRUE(fleet.start());
  ASSERT_TRUE(fleet.offer(0, p));
  ASSERT_TRUE(command_wait_err(fleet.run, "Writing options")) << fleet.run.err_text;
  command_send(fleet.run, "1\n");
  ASSERT_TRUE(command_wait_err(fleet.run, "station 1 is busy")) << fleet.run.err_text;
  ASSERT_TRUE(command_wait_err(fleet.run, "connect a pager, then type 1", 2, 30000)) << fleet.run.err_text;
  ASSERT_TRUE(fleet.finish()) << fleet.run.err_text;
  EXPECT_EQ(command_exit_status(fleet.run), 1) << fleet.run.err_text;
  EXPECT_EQ(fleet.rows_logged({&p}), std::vector<std::string>{"1:0:P"});
  EXPECT_EQ(fleet.run.err_text.find("his is the pager of row 1"), std::string::npos) << fleet.run.err_text;
  EXPECT_EQ(log_lines(fleet.log, "service-on").size(), 1u);
}

// With a template (which has an ESID of its own), a failed row's line names
// the pager it failed on by the pager's ESID.
TEST(FleetGuards, AFailedRowLogsThePagersOwnEsid) {
  for (FleetMode mode : {FleetMode::batch, FleetMode::auto_bench}) {
    SCOPED_TRACE(fleet_mode_name(mode));
    Fleet fleet(mode, 1);
    fleet.write_plan(PLAN_ONE);
    const std::string templ = fleet.dir.file("template.cfg");
    RackPager& source = fleet.rack.pager("T", 7777777, delivered_memory());
    fleet.rack.plug(fleet.cables[0], &source);
    CommandProcess read;
    ASSERT_TRUE(command_start(read, {"read", "-p", fleet.rack.path(fleet.cables[0]), "--service", "-o", templ}));
    ASSERT_TRUE(command_wait_exit(read));
    ASSERT_EQ(command_exit_status(read), 0) << read.err_text;
    fleet.rack.plug(fleet.cables[0], nullptr);

    RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory(), REFUSES_BANK_0);
    ASSERT_TRUE(fleet.start({"--template", templ}));
    ASSERT_TRUE(fleet.offer(0, p));
    ASSERT_TRUE(command_wait_err(fleet.run, "8031 cannot receive data from PC!")) << fleet.run.err_text;
    if (mode == FleetMode::batch) command_send(fleet.run, "s\n");
    ASSERT_TRUE(fleet.wait_rows(1)) << fleet.run.err_text;
    ASSERT_TRUE(fleet.finish()) << fleet.run.err_text;
    EXPECT_EQ(fleet.rows_logged({&p, &source}), std::vector<std::string>{"1:17:P"});
  }
}

// --resume --json: the summary's done counts the rows done before with those done now.
TEST(FleetGuards, TheJsonSummaryCountsTheRowsDoneBefore) {
  for (FleetMode mode : {FleetMode::batch, FleetMode::auto_bench, FleetMode::typed_bench}) {
    SCOPED_TRACE(fleet_mode_name(mode));
    Fleet fleet(mode, mode == FleetMode::typed_bench ? 2 : 1);
    fleet.write_plan(PLAN_TWO);
    RackPager& p = fleet.rack.pager("P", 1000001, delivered_memory());
    RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
    fleet.program_row_1_before(p);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(fleet.start({"--resume", "--json"}));
    ASSERT_TRUE(fleet.offer(0, q));
    ASSERT_TRUE(fleet.wait_rows(2)) << fleet.run.err_text;
    ASSERT_TRUE(command_wait_exit(fleet.run)) << fleet.run.err_text;
    EXPECT_EQ(command_exit_status(fleet.run), 0) << fleet.run.err_text;
    size_t summary = fleet.run.out_text.find("{\"type\": \"summary\"");
    ASSERT_NE(summary, std::string::npos) << fleet.run.out_text;
    EXPECT_EQ(json_member_number(fleet.run.out_text, "done", summary), 2) << fleet.run.out_text;
    EXPECT_EQ(json_member_number(fleet.run.out_text, "done_before", summary), 1) << fleet.run.out_text;
    EXPECT_EQ(json_member_number(fleet.run.out_text, "done_this_run", summary), 1) << fleet.run.out_text;
  }
}

}  // namespace
