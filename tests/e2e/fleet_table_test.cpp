// One table of troubles, each run through the one-port batch, a two-station
// bench under --auto and a two-station bench whose operator types station
// numbers: what every pager holds and what the log says afterwards are the
// same whichever way the fleet was programmed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/fleet_run.h"

namespace {

const char PLAN_TWO_NO_CAPCODE_A[] =
    "capcode_b,user_name\n"
    "1127,Unit 1\n"
    "1151,Unit 2\n";
// Capcodes C and D left to the pager.
const char PLAN_TWO_AB[] =
    "capcode_a,capcode_b,user_name\n"
    "1119,1127,Unit 1\n"
    "1143,1151,Unit 2\n";

// What a pager holds afterwards: as it came, banks 0-1 of a write and the
// rest as it came, or the settings a row gave it ("CAPCODE_A CAPCODE_B USER").
const char UNTOUCHED[] = "untouched", HALF[] = "half";

struct FleetCase {
  const char* name;
  const char* plan;
  std::vector<std::string> args;
  const char* faults_p;  // the first pager's fault script; the second, Q, is sound
  bool p_holds_row_1;    // P comes holding row 1, logged done by a run before
  std::vector<int32_t> p_capcodes;  // P's own capcodes A-D; none: as delivered
  int p_silent_after_reads;  // P answers nothing once it has been read whole this often
  int p_pull_at_banks;
  bool q_after_failure;  // Q takes the row P failed on
  const char* said;      // standard error says this once, within seconds of P's offer
  const char* p_logged;  // the log's line of P's row says this
  const char* p_holds;
  const char* q_holds;
  std::vector<std::string> logged;  // "ROW:RESULT:PAGER"
  int status;
};

const FleetCase cases[] = {
    {"PagerHoldingADoneRow", PLAN_TWO, {"--resume"}, "", true, {}, -1, -1, false,
     "his is the pager of row 1 (ESID 1000001)", "done", "1119 1127 Unit 1", "1143 1151 Unit 2", {"1:0:P", "2:0:Q"},
     0},
    {"PagerHoldingADoneRowOfAPlanWithoutCapcodeA", PLAN_TWO_NO_CAPCODE_A, {"--resume"}, "", true, {}, -1,
     -1, false, "his is the pager of row 1 (ESID 1000001)", "done", "1111 1127 Unit 1", "1111 1151 Unit 2",
     {"1:0:P", "2:0:Q"}, 0},
    {"F6RefusedOnceAfterAVerifiedWrite", PLAN_TWO, {}, "04:nak:1", false, {}, -1, -1, false,
     "the pager did not return to operation mode", "done; the pager did not return to operation mode",
     "1119 1127 Unit 1", "1143 1151 Unit 2", {"1:0:P", "2:0:Q"}, 0},
    // The pager's own addresses on frame 1; the row sets A and B on frame 7 and leaves C and D.
    {"CapcodeDOnAnotherFrameWithoutTemplate", PLAN_TWO_AB, {}, "", false, {1113, 1121, 1129, 1137}, -1, -1, false,
     "capcode A 1119 is frame 7, capcode C 1129 frame 1, capcode D 1137 frame 1", "capcode D 1137 frame 1", UNTOUCHED,
     "1143 1151 Unit 2", {"1::P", "2:0:Q"}, 1},
    {"HalfWrittenByAPulledAdapter", PLAN_ONE, {}, "", false, {}, -1, 2, true,
     "bank 0 written, bank 1 may be half written, 2-6 as before", "bank 0 written, bank 1 may be half written",
     HALF, "1119 1127 Unit 1", {"1:25:P", "1:0:Q"}, 0},
    // Read whole once (F5), then silent: the write's contact gets no answer.
    {"SilentPagerUnderAContactTimeout", PLAN_ONE, {"--contact-timeout", "3"}, "", false, {}, 1, -1, true,
     "Time out on receiving SYN word!", "Time out on receiving SYN word!", UNTOUCHED,
     "1119 1127 Unit 1", {"1:1:P", "1:0:Q"}, 0},
};

void PrintTo(const FleetCase& c, std::ostream* out) { *out << c.name; }

class FleetTable : public testing::TestWithParam<std::tuple<FleetCase, FleetMode>> {};

TEST_P(FleetTable, EveryPagerAndTheLogAgree) {
  const FleetCase& c = std::get<0>(GetParam());
  Fleet fleet(std::get<1>(GetParam()));
  fleet.write_plan(c.plan);
  RackPager& p = fleet.rack.pager("P", 1000001, c.p_capcodes.empty() ? delivered_memory() : memory_with_capcodes(c.p_capcodes), c.faults_p);
  p.silent_after_reads = c.p_silent_after_reads;
  RackPager& q = fleet.rack.pager("Q", 1000002, delivered_memory());
  p.pull_at_banks = c.p_pull_at_banks;
  if (c.p_holds_row_1) fleet.program_row_1_before(p);
  if (HasFatalFailure()) return;

  std::vector<std::string> args = c.args;
  // A pager whose own addresses are on another frame is no blank one: --auto is told to write it.
  if (fleet.mode == FleetMode::auto_bench && !c.p_capcodes.empty()) args.push_back("--any-pager");
  ASSERT_TRUE(fleet.start(args));
  ASSERT_TRUE(fleet.offer(0, p)) << fleet.run.err_text;
  // Well within the contact's default of 30 seconds.
  ASSERT_TRUE(command_wait_err(fleet.run, c.said, 1, 10000)) << fleet.run.err_text;
  // The second pager: on the same cable in the one-port batch, on the other station on a bench.
  const bool batch = fleet.mode == FleetMode::batch;
  ASSERT_TRUE(batch && c.q_after_failure ? fleet.retry(0, q) : fleet.offer(batch ? 0 : 1, q)) << fleet.run.err_text;
  ASSERT_TRUE(fleet.wait_rows(static_cast<int>(c.logged.size()))) << fleet.run.err_text;
  ASSERT_TRUE(fleet.finish()) << fleet.run.err_text;

  EXPECT_EQ(command_exit_status(fleet.run), c.status) << fleet.run.err_text;
  EXPECT_EQ(fleet.rows_logged({&p, &q}), c.logged) << fleet.run.err_text;
  const std::string& err = fleet.run.err_text;
  size_t said = err.find(c.said);
  EXPECT_EQ(err.find(c.said, said + 1), std::string::npos) << "said twice:\n" << err;
  std::vector<LogLine> rows = log_lines(fleet.log, "batch-row");
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows[0]["result_text"].find(c.p_logged), std::string::npos) << rows[0]["result_text"];
  Bytes p_now = fleet.rack.memory(p);
  if (c.p_holds == std::string(UNTOUCHED)) {
    EXPECT_EQ(p_now, p.start) << held(fleet.rack, p);
  } else if (c.p_holds == std::string(HALF)) {
    Bytes half = p.start, written = fleet.rack.memory(q);
    std::copy(written.begin(), written.begin() + 32, half.begin());
    EXPECT_EQ(p_now, half) << held(fleet.rack, p);
  } else {
    EXPECT_EQ(held(fleet.rack, p), c.p_holds);
  }
  EXPECT_EQ(held(fleet.rack, q), c.q_holds);
  // The pager refused as a done row's is not written again in this run.
  if (c.p_holds_row_1) {
    EXPECT_EQ(log_lines(fleet.log, "write").size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fleet, FleetTable,
                         testing::Combine(testing::ValuesIn(cases),
                                          testing::Values(FleetMode::batch, FleetMode::auto_bench,
                                                          FleetMode::typed_bench)),
                         [](const testing::TestParamInfo<FleetTable::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + fleet_mode_name(std::get<1>(info.param));
                         });

}  // namespace
