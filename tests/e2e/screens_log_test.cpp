// What the screens leave in the service log when a signal ends the program
// in the middle of an operation, or while the ESID's verdict waits for a key.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include "tests/e2e/fault_support.h"

namespace {

class SignalDuringF4 : public testing::TestWithParam<int> {};

// The write ends as Ctrl-B ends it, its line says so and what the pager holds, then the program ends.
TEST_P(SignalDuringF4, LogsTheWriteInterrupted) {
  int signal_number = GetParam();
  TempDir dir;
  std::string log = dir.file("log.csv");
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--pace"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}, {"KPAP_LOG", log}}));
  run_key(run, KEY_F4);
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 1, 20, 22) == "Writing options: Bank " && run_text(run, 23, 20, 1) >= "1"; }))
      << run_row(run, 20);
  kill(run.pid, signal_number);
  ASSERT_TRUE(run_wait_exit(run, 3000)) << "still running";
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), signal_number);
  expect_terminal_restored(run);
  std::vector<std::vector<std::string>> lines = service_log_lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][1], "screens");
  EXPECT_EQ(lines[0][3], "write");
  EXPECT_EQ(lines[0][4], "2");
  EXPECT_EQ(lines[0][5].rfind("interrupted (bank", 0), 0u) << lines[0][5];
  EXPECT_NE(lines[0][5].find(": write again)"), std::string::npos) << lines[0][5];
}

INSTANTIATE_TEST_SUITE_P(Screens, SignalDuringF4, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// The ESID generation is in the log while its verdict waits for a key; the
// program ended there leaves it, and no read of the new ESID.
TEST(ScreensLog, TheEsidVerdictIsLoggedBeforeItWaitsForAKey) {
  TempDir dir;
  std::string log = dir.file("log.csv");
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}, {"KPAP_LOG", log}}));
  run_key(run, KEY_UP);
  run_key(run, KEY_UP);
  run_type(run, " ");
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-ESID Generation"));
  run_key(run, KEY_F1);
  ASSERT_TRUE(shows_result(run, "The pager replies 'OK'. No error found."));
  kill(run.pid, SIGHUP);
  ASSERT_TRUE(run_wait_exit(run, 3000)) << "still running";
  std::vector<std::vector<std::string>> lines = service_log_lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][3], "esid");
  EXPECT_EQ(lines[0][4], "0");
  EXPECT_EQ(lines[0][6], "");
}

}  // namespace
