/*
 * Checks the CSV reader, the record writer and the guard against formula cells. The reader turns a
 * text into records plus the line on which each begins, or refuses the whole text with an error
 * naming the line. The writer's output is fed back to the reader, and each guarded cell is
 * unguarded again, so both pairs must give back exactly what went in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_log/csv.h"

namespace {

using Records = std::vector<CsvRecord>;

struct ReadCase {
  const char* name;
  std::string text;
  Records records;
  // The line on which each record begins, counted from 1; when left empty, the line numbers are
  // not compared.
  std::vector<int> lines;
};

class CsvRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvRead, GivesTheRecords) {
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(GetParam().text, table, error)) << error;
  EXPECT_EQ(table.records, GetParam().records);
  if (!GetParam().lines.empty()) {
    EXPECT_EQ(table.lines, GetParam().lines);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CsvRead,
    ::testing::Values(
        ReadCase{"CrlfAndNoFinalLineEnd", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        ReadCase{"LoneLineFeeds", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {}},
        ReadCase{"EmptyFieldsKept", ",x,\r\n", {{"", "x", ""}}, {}},
        ReadCase{"QuotedCommaQuoteAndLineEnd", "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\nnext\r\n",
                 {{"a,b", "say \"hi\"", "two\r\nlines"}, {"next"}}, {1, 3}},
        ReadCase{"EmptyQuotedField", "\"\",a\r\n", {{"", "a"}}, {}},
        ReadCase{"ByteOrderMarkAndBlankLinesPassedOver", "\xEF\xBB\xBF" "a\r\n\r\n\nb\r\n", {{"a"}, {"b"}}, {1, 4}},
        ReadCase{"BlanksAndLoneCarriageReturnKept", " a ,b\rc\r\n", {{" a ", "b\rc"}}, {}},
        ReadCase{"NothingAtAll", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvRead, RefusesBrokenQuotingWithItsLine) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"a\r\n\"open,b\r\nc\r\n", "line 2: a quoted field is not closed"},
      {"a\r\n\"x\"y,b\r\n", "line 2: text after a closing quote"},
      {"a\r\nb\r\nx\"y\r\n", "line 3: a quote inside a field that does not begin with one"},
  };
  for (const auto& c : cases) {
    CsvTable table;
    std::string error;
    EXPECT_FALSE(csv_read(c.text, table, error)) << c.text;
    EXPECT_EQ(error, c.error);
    // Records read before the bad line, such as "a" here, must not be handed out.
    EXPECT_TRUE(table.records.empty());
  }
}

TEST(CsvWrite, QuotesOnlyWhatNeedsItAndReadsBack) {
  const CsvRecord fields = {"plain", "a,b", "say \"hi\"", "two\nlines", " padded ", "", "\xE2\x98\xBA"};
  std::string line = csv_record(fields);
  EXPECT_EQ(line, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" padded \",,\xE2\x98\xBA\r\n");
  CsvTable table;
  std::string error;
  // Reading the line twice over shows that the record carries its own line end.
  ASSERT_TRUE(csv_read(line + line, table, error)) << error;
  EXPECT_EQ(table.records, (Records{fields, fields}));
}

// What a spreadsheet would run as a formula gets a ' in front; kpap's readers take it off.
TEST(CsvWrite, FormulaCellsAreGuarded) {
  // Leading quotes are looked past: a value is guarded when the first character after them would
  // start a formula. So "'=x" becomes "''=x"; left alone, it would be read back as "=x". "'quoted"
  // has no such character and stays as it is.
  const struct {
    const char* value;
    const char* cell;
  } cases[] = {
      {"=cmd|'/Ccalc'!A1", "'=cmd|'/Ccalc'!A1"}, {"+1", "'+1"}, {"-2", "'-2"}, {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"}, {"\rx", "'\rx"}, {"1234567", "1234567"}, {"'quoted", "'quoted"}, {"", ""}, {"a=b", "a=b"},
      // A value that already looks guarded keeps its own quotes through the round trip.
      {"'=x", "''=x"}, {"''+1", "'''+1"}, {"'", "'"}, {"''", "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_guarded(c.value), c.cell) << c.value;
    EXPECT_EQ(csv_unguarded(c.cell), c.value) << c.cell;
  }
}

}  // namespace
