// Which row a pager read at a station already holds: one written in this
// run (its ESID and capcodes), or one the log has as done whose values it
// carries, on plans with and without capcode A.
#include <gtest/gtest.h>

#include <string>

#include "fleet/plan.h"
#include "fleet/row_routine.h"
#include "operations/field_text.h"

namespace {

struct Held {
  const char* name;
  const char* plan;
  std::vector<bool> logged_done;
  int given_row;  // the row whose values the pager is given (-1: none)
  const char* also_set;  // a field of the pager's set besides ("" none)
  long held;
};

const Held cases[] = {
    {"DoneRowOfAPlanWithoutCapcodeA", "capcode_b,user_name\n1127,Unit 1\n1151,Unit 2\n", {false, true}, 1, "", 1},
    {"RowNotLoggedDone", "capcode_b,user_name\n1127,Unit 1\n1151,Unit 2\n", {true, false}, 1, "", -1},
    {"ValuesOfTheRowButAnotherNameElsewhere", "capcode_a,user_name\n1119,Unit 1\n", {true}, 0,
     "customer_name=Other", 0},
    {"OneValueOfTheRowDiffers", "capcode_a,user_name\n1119,Unit 1\n", {true}, 0, "user_name=Unit 9", -1},
    {"BlankPager", "capcode_a,user_name\n1119,Unit 1\n", {true}, -1, "", -1},
};

class HeldRow : public testing::TestWithParam<Held> {};

TEST_P(HeldRow, ByTheLoggedRowsValues) {
  const Held& c = GetParam();
  Plan plan;
  std::string error;
  ASSERT_TRUE(plan_parse("plan.csv", c.plan, plan, error)) << error;
  RunRules rules;
  rules.plan = &plan;
  rules.logged_done = c.logged_done;
  PagerSettings pager{};
  load_defaults(pager);
  pager.esid = 1000001;
  if (c.given_row >= 0) {
    ASSERT_EQ(assignment_error(pager, plan_row_assignments(plan, c.given_row)), "");
  }
  if (*c.also_set) {
    ASSERT_EQ(assignment_error(pager, {c.also_set}), "");
  }
  RunMemory memory;
  EXPECT_EQ(memory.held_row(rules, pager), c.held);
}

INSTANTIATE_TEST_SUITE_P(Pagers, HeldRow, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Held>& info) { return info.param.name; });

// Identical rows: the pager written with row 0 holds row 0; another pager
// given the same values in this run is not taken for it (another ESID).
TEST(HeldRowInThisRun, ByEsidAndCapcodes) {
  Plan plan;
  std::string error;
  ASSERT_TRUE(plan_parse("plan.csv", "capcode_a,user_name\n1119,Spare\n1119,Spare\n", plan, error)) << error;
  RunRules rules;
  rules.plan = &plan;
  rules.logged_done = {false, false};
  RunMemory memory;
  PagerSettings written = intended_settings(rules, 0);
  written.esid = 1000001;
  memory.programmed(written, 0);
  EXPECT_EQ(memory.held_row(rules, written), 0);
  PagerSettings other = written;
  other.esid = 1000002;
  EXPECT_EQ(memory.held_row(rules, other), -1);
  PagerSettings rewritten = written;
  rewritten.capcode_a = 1127;  // written since with other addresses
  EXPECT_EQ(memory.held_row(rules, rewritten), -1);
}

}  // namespace
