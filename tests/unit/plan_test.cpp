#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/plan.h"
#include "service_log/service_log.h"

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class PlanFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir("kpap-plan-");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (fs::path(dir) / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir;
};

TEST_F(PlanFile, ReadsHeaderAndRowsWithTheirLines) {
  std::string path = write("fleet.csv", "capcode_a,user_name\r\n1111,\"Smith, J\"\r\n\r\n2222,\"two\nlines\"\r\n3333,x\r\n");
  Plan plan;
  std::string error;
  ASSERT_TRUE(plan_read(path, plan, error)) << error;
  EXPECT_EQ(plan.path, path);
  EXPECT_EQ(plan.fields, (std::vector<std::string>{"capcode_a", "user_name"}));
  ASSERT_EQ(plan.rows.size(), 3u);
  EXPECT_EQ(plan.rows[0][1], "Smith, J");
  EXPECT_EQ(plan.lines, (std::vector<int>{2, 4, 6}));
}

TEST_F(PlanFile, NamesWhatIsWrongWithAShape) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "no header row of field names"},
      {"capcode_a\r\n", "no rows after the header"},
      {"capcode_a,,user_name\r\n1,2,3\r\n", "line 1: column 2 has no field name"},
      {"capcode_a,capcode_a\r\n1,2\r\n", "line 1: field capcode_a named twice"},
      {"capcode_a,user_name\r\n1,x\r\n2\r\n", "line 3: 1 values for 2 fields"},
      {"capcode_a\r\n\"1\r\n", "line 2: a quoted field is not closed"},
  };
  for (const auto& c : cases) {
    std::string path = write("plan.csv", c.text);
    Plan plan;
    std::string error;
    EXPECT_FALSE(plan_read(path, plan, error)) << c.text;
    EXPECT_EQ(error, path + ": " + c.error);
  }
  Plan plan;
  std::string error;
  EXPECT_FALSE(plan_read((fs::path(dir) / "missing.csv").string(), plan, error));
  EXPECT_EQ(error, (fs::path(dir) / "missing.csv").string() + ": cannot be read");
}

TEST_F(PlanFile, ARelativePathIsNamedAbsolute) {
  write("fleet.csv", "capcode_a\r\n1111\r\n");
  fs::path before = fs::current_path();
  fs::current_path(dir);
  Plan plan;
  std::string error;
  bool read = plan_read("./fleet.csv", plan, error);
  fs::current_path(before);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(plan.path, (fs::path(dir) / "fleet.csv").string());
}

// Log lines as the service log writes them, for the plan and rows given.
std::string log_of(const std::vector<std::tuple<std::string, int, std::string, int>>& lines) {
  std::string text = service_log_header();
  ServiceLogContext context;
  for (const auto& [operation, code, plan, row] : lines) {
    ServiceLogEntry entry;
    entry.operation = operation;
    entry.code = code;
    entry.text = code ? "failed" : "done";
    context.batch(plan, row);
    text += service_log_line(context, entry, "2026-12-24T04:00:00+00:00");
  }
  return text;
}

TEST(PlanResume, OnlySuccessfulRowLinesOfThisPlanCount) {
  std::string log = log_of({
      {"batch-row", 0, "/plans/a.csv", 1},
      {"batch-row", 20, "/plans/a.csv", 2},  // failed
      {"write", 0, "/plans/a.csv", 3},       // an operation, not the row's outcome
      {"batch-row", 0, "/plans/b.csv", 4},   // another plan
      {"batch-row", 0, "/plans/a.csv", 5},
      {"batch-row", 0, "/plans/a.csv, copy", 6},
  });
  EXPECT_EQ(plan_rows_done(log, "/plans/a.csv"), (std::set<int>{1, 5}));
  EXPECT_TRUE(plan_rows_done("", "/plans/a.csv").empty());
  // A plan whose path holds a control byte is logged with its glyph, and still found.
  std::string odd = log_of({{"batch-row", 0, "/plans/\x1b[2Ja.csv", 2}});
  EXPECT_EQ(odd.find('\x1b'), std::string::npos);
  EXPECT_EQ(plan_rows_done(odd, "/plans/\x1b[2Ja.csv"), (std::set<int>{2}));
  EXPECT_TRUE(plan_rows_done(odd, "/plans/[2Ja.csv").empty());
  // A plan whose name a spreadsheet would take for a formula is logged guarded, and still found.
  std::string formula = log_of({{"batch-row", 0, "=plans.csv", 3}});
  EXPECT_NE(formula.find(",'=plans.csv,3"), std::string::npos) << formula;
  EXPECT_EQ(plan_rows_done(formula, "=plans.csv"), (std::set<int>{3}));
}

TEST(PlanResume, ALastLineCutShortIsPassedOver) {
  std::string log = log_of({{"batch-row", 0, "/plans/a.csv", 1}, {"batch-row", 0, "/plans/a.csv", 2}});
  std::string whole = log_of({{"batch-row", 0, "/plans/a.csv", 3}});
  std::string cut_inside_quotes = log + whole.substr(service_log_header().size(), 40) + "\"open";
  EXPECT_EQ(plan_rows_done(cut_inside_quotes, "/plans/a.csv"), (std::set<int>{1, 2}));
  std::string cut_plainly = log + whole.substr(service_log_header().size(), 40);
  EXPECT_EQ(plan_rows_done(cut_plainly, "/plans/a.csv"), (std::set<int>{1, 2}));
}

}  // namespace
