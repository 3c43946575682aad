#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/bench_board.h"

namespace {

// A user name comes from the plan: its control bytes show as glyphs.
TEST(BenchBoard, AnEventLineShowsNoControlByte) {
  StationView s{1, "COM1", "row 1 (\x1b[2J\xC3\xA9\xC3\xA9)", "step", 0, "", 0};
  EXPECT_EQ(event_line(s), "station 1 (COM1): row 1 (\xE2\x86\x90[2J\xC3\xA9\xC3\xA9): step");
}

TEST(BenchBoard, AStepAsJson) {
  StationView s{2, "/dev/tty\"USB1", "row 3", "Writing options: Bank 0", 0, "", 0};
  EXPECT_EQ(step_json(s, 3),
            "{\"type\": \"step\", \"station\": 2, \"port\": \"/dev/tty\\\"USB1\", \"row\": 3, "
            "\"step\": \"Writing options: Bank 0\"}\n");
}

std::string written(bool live, const std::function<void(BoardOutput&)>& use) {
  std::FILE* file = std::tmpfile();
  BoardOutput out(file, live);
  use(out);
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

TEST(BenchBoard, RedrawnInPlaceOnlyWhenLive) {
  auto use = [](BoardOutput& out) {
    out.show({"a", "total"});
    out.show({"a", "total"});  // unchanged: nothing written
    out.message("row 1 done");
    out.show({"b", "total"});
    out.clear();
  };
  // Without live output the message alone is written, with no escape sequences.
  EXPECT_EQ(written(false, use), "row 1 done\n");
  EXPECT_EQ(written(true, use),
            "\ra\x1b[K\ntotal\x1b[K"                       // drawn
            "\r\x1b[A\x1b[Krow 1 done\x1b[K\n"             // the message over the board's top row
            "\ra\x1b[K\ntotal\x1b[K"                       // the board again below it
            "\r\x1b[A" "b\x1b[K\ntotal\x1b[K"              // redrawn in place
            "\r\x1b[A\x1b[K\n\x1b[K\x1b[A");               // erased, cursor on its top row
}

}  // namespace
