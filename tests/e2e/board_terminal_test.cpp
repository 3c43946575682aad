// The bench's board on a terminal as a lead watches it: fitted to its width,
// a long by-id name shortened from its start, a failed row's result and the
// station's counts whole, and redrawn at the new width after a resize.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/command_process.h"
#include "tests/e2e/harness.h"
#include "tests/support/temp_dir.h"

namespace {

// The screen's rows, columns wide, as PC bytes.
std::vector<std::string> screen_rows(const TerminalRun& run, int columns) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(run_text(run, 1, r, columns));
  return rows;
}

bool any_row(const TerminalRun& run, int columns, const std::string& text) {
  for (const std::string& row : screen_rows(run, columns))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

TEST(BoardOnATerminal, FitsItsWidthAndFollowsAResize) {
  std::string dir = make_temp_dir("kpap-e2e-board-");
  std::ofstream(dir + "/plan.csv") << "capcode_a,user_name\n1119,UNIT 01\n1127,UNIT 02\n";
  PagerSim sim;
  // Bank 2 refused once: row 1 fails on the first pager and is done on the next.
  ASSERT_TRUE(sim_start(sim, {"--next-pager", "--gap", "1500", "--fault", "a5:nak:1"}));
  std::string port = dir + "/usb-Maker_Cable_Serial_AB0CD1E2-if00-port0";
  ASSERT_GE(port.size(), 60u);
  ASSERT_EQ(symlink(sim.path.c_str(), port.c_str()), 0);

  TerminalRun run;
  ASSERT_TRUE(run_start(run, KPAP_BINARY, {"batch", dir + "/plan.csv", "-p", port, "--auto"},
                        {{"KPAP_LOG", dir + "/log.csv"}}));
  ASSERT_TRUE(run_wait(run, [&] { return any_row(run, 80, "    failed row 1 (capcode A 1119, UNIT 01)"); }, 20000))
      << run.output;
  // The station's line: its number, the end of its port, its counts whole.
  bool station_line = false;
  for (const std::string& row : screen_rows(run, 80))
    if (row.rfind("1 ", 0) == 0 && row.find("-if00-port0  ") != std::string::npos) {
      station_line = true;
      EXPECT_EQ(row.find(dir), std::string::npos) << row;  // shortened from its start
      EXPECT_NE(row.find("failed 1"), std::string::npos) << row;
    }
  EXPECT_TRUE(station_line) << run.output;

  run_resize(run, 132, 25);
  ASSERT_TRUE(run_wait(run, [&] { return any_row(run, 132, "1 " + port + "  "); }, 10000)) << run.output;
  ASSERT_TRUE(run_wait_exit(run, 30000));
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  EXPECT_NE(run.output.find("done 2, failed 0, retried 1"), std::string::npos) << run.output;
  std::filesystem::remove_all(dir);
}

// Without --auto the operator types at the board: nothing typed is echoed
// into its rows, a line for no station is answered, and the terminal gets
// its echo back at the end.
TEST(BoardOnATerminal, TypingAtTheBoardIsNotEchoed) {
  std::string dir = make_temp_dir("kpap-e2e-board-");
  std::ofstream(dir + "/plan.csv") << "capcode_a\n1119\n";
  PagerSim one, two;
  ASSERT_TRUE(sim_start(one, {}));
  ASSERT_TRUE(sim_start(two, {}));
  CommandProcess run;
  ASSERT_TRUE(command_start_on_terminal(run, {"batch", dir + "/plan.csv", "-p", one.path, "-p", two.path},
                                        {{"KPAP_LOG", dir + "/log.csv"}, {"TERM", "xterm"}}));
  ASSERT_TRUE(command_wait_err(run, "connect a pager, then type 1")) << run.err_text;
  command_send(run, "x\n");
  ASSERT_TRUE(command_wait_err(run, "type a station's number (1 to 2) once its pager is in")) << run.err_text;
  EXPECT_EQ(run.err_text.find('x'), std::string::npos) << run.err_text;
  command_send(run, "q\n");
  ASSERT_TRUE(command_wait_exit(run));
  termios modes{};
  ASSERT_EQ(tcgetattr(run.in, &modes), 0);
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
