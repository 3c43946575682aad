/*
 * Feeds input to InputLines in chunks and compares the lines it hands back. The lines are drained
 * after every chunk, so one split over two chunks has to be held until its end arrives.
 */
#include "platform/input_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LinesCase {
  const char* name;
  std::vector<std::string> chunks;  // as standard input hands them over
  bool ended;
  std::vector<std::string> lines;
};

class InputLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(InputLinesTest, CutsTheInputIntoLines) {
  const LinesCase& c = GetParam();
  InputLines input;
  std::vector<std::string> got;
  std::string line;
  for (const std::string& chunk : c.chunks) {
    input.add(chunk.data(), chunk.size());
    while (input.next(line)) got.push_back(line);
  }
  // Only end() releases a last line that has no line end: "yes\nno" then gives "no" too, while
  // "ye", "s" without it gives nothing.
  if (c.ended) input.end();
  while (input.next(line)) got.push_back(line);
  EXPECT_EQ(got, c.lines);
  EXPECT_FALSE(input.next(line));
}

// A CR is dropped only right before an LF, even one in the next chunk, or at the end of the input;
// "a\rb\n" keeps its CR.
INSTANTIATE_TEST_SUITE_P(
    Lines, InputLinesTest,
    testing::Values(
        LinesCase{"lf", {"yes\nno\n"}, false, {"yes", "no"}},
        LinesCase{"crlf", {"yes\r\nno\r\n"}, false, {"yes", "no"}},
        LinesCase{"cr_and_lf_in_two_reads", {"yes\r", "\nno\n"}, false, {"yes", "no"}},
        LinesCase{"cr_inside_a_line_stays", {"a\rb\n"}, false, {"a\rb"}},
        LinesCase{"empty_lines", {"\n\r\n\n"}, false, {"", "", ""}},
        LinesCase{"unfinished_line_waits", {"ye", "s"}, false, {}},
        LinesCase{"unfinished_line_at_the_end", {"yes\nno"}, true, {"yes", "no"}},
        LinesCase{"cr_at_the_end", {"no\r"}, true, {"no"}},
        LinesCase{"nothing_after_the_last_line_end", {"yes\n"}, true, {"yes"}},
        LinesCase{"empty_input", {}, true, {}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

}  // namespace
