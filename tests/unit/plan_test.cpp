/*
 * Checks how a fleet plan, a CSV text of field names and rows, is read, and how a service log
 * tells which of its rows are already done. The reading tests hand text to plan_read through a
 * temporary file, or to plan_parse directly, and compare rows, line numbers and exact error texts.
 * The resume tests skip the parser: plan_of builds a plan, row_line writes log lines for its rows
 * with the program's own log writer, and done_in reads that log back through LogIndex, so writer
 * and reader are held to agree. The last test interrupts a long parse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "fleet/plan.h"
#include "service_log/log_index.h"
#include "service_log/log_reader.h"
#include "service_log/service_log.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/support/fixture.h"

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives a test a directory of its own, so file names such as plan.csv can be reused between tests
// without one seeing another's file.
class PlanFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir("kpap-plan-");
  }
  void TearDown() override { fs::remove_all(dir); }
  // Binary mode keeps the "\r\n" and bare "\n" of the test texts as they are, which the line
  // counts depend on. The stream is a temporary that closes at the end of its statement, so the
  // file is complete before the path is returned.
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
  EXPECT_EQ(error, (fs::path(dir) / "missing.csv").string() + ": No such file or directory");
}

// A plan is a file of sane size and lines, refused before it is parsed.
TEST_F(PlanFile, TooLargeOrTooLongIsRefused) {
  const std::string big = write("big.csv", "capcode_a\r\n1001\r\n");
  // 64 MiB is 67108864 bytes, so the file is one byte over the limit, the smallest size that must
  // be refused.
  fs::resize_file(big, (size_t{64} << 20) + 1);  // sparse: nothing is written
  // The x line is 1048577 bytes, one more than a line may have, while the file as a whole stays
  // far below 64 MiB, so it is the line limit that answers.
  const std::string wide_line = "capcode_a\r\n1001\r\n" + std::string((size_t{1} << 20) + 1, 'x') + "\r\n";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {big, "67108865 bytes, more than the 64 MiB a plan may have"},
      {write("long.csv", wide_line), "line 3: longer than 1048576 bytes, more than a plan's line may have"},
  };
  for (const auto& c : cases) {
    Plan plan;
    std::string error;
    EXPECT_FALSE(plan_read(c.path, plan, error));
    EXPECT_EQ(error, c.path + ": " + c.error);
  }
}

// Read in pieces: records and their lines are as one reading gives them,
// across the pieces' ends, and so are the lines of what is wrong.
TEST_F(PlanFile, AReadingInPiecesKeepsRecordsAndLines) {
  std::string text = "capcode_a,user_name\r\n";
  for (int r = 0; text.size() < (size_t{3} << 20); ++r) text += std::to_string(1000 + r) + ",\"two\nlines, " + std::to_string(r) + "\"\r\n";
  // The break inside the quotes is a bare "\n", so '\r' occurs once per record; taking one off for
  // the header leaves the number of rows.
  const size_t rows = static_cast<size_t>(std::count(text.begin(), text.end(), '\r')) - 1;
  Plan plan;
  std::string error;
  ASSERT_TRUE(plan_parse("p.csv", text, plan, error)) << error;
  ASSERT_EQ(plan.rows.size(), rows);
  EXPECT_EQ(plan.lines.back(), static_cast<int>(2 * rows));
  EXPECT_EQ(plan.rows.back()[1], "two\nlines, " + std::to_string(rows - 1));
  EXPECT_FALSE(plan_parse("p.csv", text + "1,\"open\r\n", plan, error));
  EXPECT_EQ(error, "p.csv: line " + std::to_string(2 * rows + 2) + ": a quoted field is not closed");
}

// Distinct names are found distinct however many columns there are.
TEST_F(PlanFile, AWideHeaderIsReadWhole) {
  std::string header, row;
  // The header comes to 688889 bytes, still under the 1048576 a line may have. At 100000 names,
  // comparing each with all the others would take billions of comparisons.
  for (int c = 0; c < 100000; ++c) {
    header += (c ? ",f" : "f") + std::to_string(c);
    row += c ? ",1" : "1";
  }
  Plan plan;
  std::string error;
  ASSERT_TRUE(plan_parse("w.csv", header + "\r\n" + row + "\r\n", plan, error)) << error;
  EXPECT_EQ(plan.fields.size(), 100000u);
  // The row gets one more value as well, so that its count matches the header and the repeated
  // name is the only thing wrong.
  EXPECT_FALSE(plan_parse("w.csv", header + ",f99999\r\n" + row + ",1\r\n", plan, error));
  EXPECT_EQ(error, "w.csv: line 1: field f99999 named twice");
}

// The path that plan_read stores is what log lines are matched by, so "./fleet.csv" has to come
// out as the full path, without the "./".
TEST_F(PlanFile, ARelativePathIsNamedAbsolute) {
  write("fleet.csv", "capcode_a\r\n1111\r\n");
  fs::path before = fs::current_path();
  fs::current_path(dir);
  Plan plan;
  std::string error;
  bool read = plan_read("./fleet.csv", plan, error);
  // The working directory belongs to the whole process. It is put back before the assertion, which
  // could leave the test early and have TearDown remove the directory the process still stands in.
  fs::current_path(before);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(plan.path, (fs::path(dir) / "fleet.csv").string());
}

Plan plan_of(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  Plan plan;
  plan.path = path;
  plan.fields = {"capcode_a", "capcode_b", "user_name"};
  plan.rows = rows;
  for (size_t r = 0; r < rows.size(); ++r) plan.lines.push_back(static_cast<int>(r) + 2);
  return plan;
}

// A batch-row line as the log writes it for a plan's row (code 0: done).
std::string row_line(const Plan& plan, size_t row, int code = 0, const std::string& operation = "batch-row") {
  ServiceLogEntry entry;
  entry.operation = operation;
  entry.code = code;
  entry.text = code ? "failed" : "done";
  entry.row_values = plan_row_values(plan, row);
  ServiceLogContext context;
  // The log counts rows from 1: index 0 here is written as row 1.
  context.batch(plan.path, static_cast<int>(row) + 1);
  return service_log_line(context, entry, "2026-12-24T04:00:00.000+00:00");
}

// Tells for the plan's rows, in their order, whether the log has them as done. Any RowDone value
// other than no counts as done, so these tests do not tell the kinds of done apart.
std::vector<bool> done_in(const std::string& log_text, const Plan& plan) {
  LogIndex index;
  std::string error;
  EXPECT_TRUE(index.read(log_text, 0, error)) << error;
  std::vector<bool> done;
  for (RowDone d : index.rows_done(plan.path, plan_row_keys(plan), "")) done.push_back(d != RowDone::no);
  return done;
}

const std::vector<std::vector<std::string>> FLEET = {
    {"1001", "2001", "Row one"}, {"1009", "2009", "Row two"}, {"1017", "2017", "Row three"}};

// The log holds rows 1 to 3 as done. With a row inserted on top, the new row 1 is not done
// although the log has a line for row 1, and the old rows are still found one place further down.
// "0001001" equals 1001 and trailing blanks do not matter. One done line covers one row, so of two
// identical rows the second stays open.
TEST(PlanResume, ARowIsDoneByItsValuesNotItsNumber) {
  Plan before = plan_of("/plans/a.csv", FLEET);
  std::string log = service_log_header() + row_line(before, 0) + row_line(before, 1) + row_line(before, 2);
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> done;
  } cases[] = {
      {"as it was", FLEET, {true, true, true}},
      {"a row inserted at the top", {{"1025", "2025", "New"}, FLEET[0], FLEET[1], FLEET[2]}, {false, true, true, true}},
      {"a row edited", {FLEET[0], {"1009", "2009", "Row 2"}, FLEET[2]}, {true, false, true}},
      {"a row removed", {FLEET[0], FLEET[2]}, {true, true}},
      {"the same value written otherwise", {{"0001001", "2001", "Row one  "}, FLEET[1], FLEET[2]}, {true, true, true}},
      {"identical rows count by how many are done", {FLEET[0], FLEET[0], FLEET[1]}, {true, false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(done_in(log, plan_of("/plans/a.csv", c.rows)), c.done) << c.what;
}

TEST(PlanResume, OnlyDoneRowLinesOfThisPlanCount) {
  Plan plan = plan_of("/plans/a.csv", FLEET);
  Plan other = plan_of("/plans/b.csv", FLEET);
  Plan copy = plan_of("/plans/a.csv, copy", FLEET);
  // None of the four lines may count: one has a result code other than 0, one another operation,
  // one another plan's path, and one a path that merely begins with this plan's path and has a
  // comma in it.
  std::string log = service_log_header() + row_line(plan, 0, 20) + row_line(plan, 1, 0, "write") + row_line(other, 2) +
                    row_line(copy, 2);
  EXPECT_EQ(done_in(log, plan), (std::vector<bool>{false, false, false}));
  // A plan whose path holds a control byte is logged with its glyph, and still found.
  Plan odd = plan_of("/plans/\x1b[2Ja.csv", FLEET);
  std::string odd_log = service_log_header() + row_line(odd, 1);
  EXPECT_EQ(odd_log.find('\x1b'), std::string::npos);
  EXPECT_EQ(done_in(odd_log, odd), (std::vector<bool>{false, true, false}));
  // The same path without the control byte is a different plan; the glyph in the log keeps the two
  // apart.
  EXPECT_EQ(done_in(odd_log, plan_of("/plans/[2Ja.csv", FLEET)), (std::vector<bool>{false, false, false}));
  // A plan whose name a spreadsheet would take for a formula is logged guarded, and still found.
  Plan formula = plan_of("=plans.csv", FLEET);
  std::string formula_log = service_log_header() + row_line(formula, 2);
  // The apostrophe stands in front of the equals sign in the file, and the reader must allow for
  // it when it compares paths. Row index 2 appears as 3.
  EXPECT_NE(formula_log.find(",'=plans.csv,3"), std::string::npos) << formula_log;
  EXPECT_EQ(done_in(formula_log, formula), (std::vector<bool>{false, false, true}));
}

// Lines from before the row_values column: the capcodes and names as far as the row sets them.
TEST(PlanResume, OlderLinesMatchOnCapcodesAndNames) {
  std::string header = "time,front_end,device,operation,result,result_text,esid,capcode_a,capcode_b,capcode_c,"
                       "customer_name,user_name,plan,row\r\n";
  std::string log = header +
                    "2026-12-24T04:00:00+00:00,command,/dev/x,batch-row,0,done,7654321,1001,2001,3001,"
                    "  KESTRELWAVE   ,Row one         ,/plans/a.csv,5\r\n"
                    "2026-12-24T04:00:00+00:00,command,/dev/x,batch-row,0,done,7654321,1009,2001,3009,"
                    "  KESTRELWAVE   ,Row two         ,/plans/a.csv,2\r\n";
  // The first line matches row one by its values although it was logged as row 5; the capcode C
  // and customer name it carries are not set by the plan and do not count against it. The second
  // has row two's number and name, but capcode B is 2001 where the plan has 2009, so it does not
  // match.
  EXPECT_EQ(done_in(log, plan_of("/plans/a.csv", FLEET)), (std::vector<bool>{true, false, false}));
  // A line of today's kpap after that header: its new cells taken by position.
  Plan plan = plan_of("/plans/a.csv", FLEET);
  // The line has 20 cells under a header of 14. Its capcode and name cells are empty, as row_line
  // takes no settings into the entry, so the match has to come from the row_values cell beyond the
  // header's end.
  EXPECT_EQ(done_in(header + row_line(plan, 2), plan), (std::vector<bool>{false, false, true}));
}

TEST(ServiceLogReader, ATornLineCostsThatLineAlone) {
  Plan plan = plan_of("/plans/a.csv", FLEET);
  std::string whole = row_line(plan, 1);
  const struct {
    const char* what;
    std::string torn;
  } cases[] = {
      {"cut plainly", whole.substr(0, 40) + "\r\n"},
      {"cut inside quotes", whole.substr(0, 40) + "\"open\r\n"},
      {"run into the next line", whole.substr(0, 60) + whole},
      {"bytes that are no record", std::string("\"x\"y,\x01\r\n")},
  };
  for (const auto& c : cases) {
    std::string log = service_log_header() + row_line(plan, 0) + c.torn + row_line(plan, 2);
    LogReading reading;
    std::string error;
    ASSERT_TRUE(service_log_parse(log, reading, error)) << c.what;
    EXPECT_EQ(reading.passed_over, std::vector<int>{3}) << c.what;
    EXPECT_EQ(done_in(log, plan), (std::vector<bool>{true, false, true})) << c.what;
  }
  LogReading reading;
  std::string error;
  // A wrong first line fails the whole reading, unlike a torn line further down: without the
  // header the cells have no known meaning.
  EXPECT_FALSE(service_log_parse("not,a,log\r\n" + whole, reading, error));
  EXPECT_EQ(error, "line 1 is not the service log's header");
}

}  // namespace

namespace {

class PlanSignal : public ProgramTest {};

// A signal that asks the command to end ends a long reading: false, and no message of its own.
TEST_F(PlanSignal, EndsTheReading) {
  std::string text = "capcode_a\r\n";
  while (text.size() < (size_t{2} << 20)) text += "1001\r\n";
  // The signal is raised before the parse begins, so the parse has to look for it while it works
  // through the 2 MiB of text.
  virt_interrupt(SIGTERM);
  Plan plan;
  // Starts non-empty to show that the parse clears it. With false and an empty error, a caller can
  // tell an interruption from a faulty plan.
  std::string error = "unchanged";
  EXPECT_FALSE(plan_parse("p.csv", text, plan, error));
  EXPECT_EQ(error, "");
}

}  // namespace
