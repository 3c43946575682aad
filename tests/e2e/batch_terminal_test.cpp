// kpap batch with an operator's terminal on standard input, against a bench
// of simulated pagers: what was typed before a question never answers it,
// and Ctrl-B breaks off a row's wait, the terminal's modes given back after.
#include <gtest/gtest.h>

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "tests/e2e/command_process.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/fault_support.h"

namespace {

struct Bench {
  TempDir dir;
  std::string log = dir.file("log.csv"), plan = dir.file("plan.csv");
  PagerSim sim;
  Environment env() const { return {{"KPAP_LOG", log}}; }

  bool start(const std::vector<std::string>& sim_args) {
    std::ofstream(plan, std::ios::binary) << "capcode_a,capcode_b,capcode_c,user_name\r\n"
                                             "1001,1009,1017,Unit one\r\n"
                                             "1025,1033,1041,Unit two\r\n";
    return sim_start(sim, sim_args);
  }
  std::vector<CsvRecord> lines() const {
    std::ifstream in(log, std::ios::binary);
    CsvTable table;
    std::string error;
    csv_read(std::string(std::istreambuf_iterator<char>(in), {}), table, error);
    return table.records;
  }
  // The log's batch-row lines as "row:result".
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const CsvRecord& line : lines())
      if (line.size() > 13 && line[3] == "batch-row") out.push_back(line[13] + ":" + line[4]);
    return out;
  }
  // The last line's operation and result: "service-off:0".
  std::string last_operation() const {
    std::vector<CsvRecord> all = lines();
    return all.size() < 2 ? "" : all.back()[3] + ":" + all.back()[4];
  }
};

// The pseudo-terminal turns each line end kpap writes into CR LF.
std::string on_terminal(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  return text;
}

TEST(BatchOnATerminal, AnEnterTypedTwiceAnswersOneQuestion) {
  Bench bench;
  ASSERT_TRUE(bench.start({"--next-pager", "--gap", "0"}));
  CommandProcess run;
  ASSERT_TRUE(command_start_on_terminal(run, {"batch", bench.plan, "-p", bench.sim.path}, bench.env()));
  ASSERT_TRUE(command_wait_err(run, "Pager 1 of 2"));
  command_send(run, "\n\n");
  ASSERT_TRUE(command_wait_err(run, "Pager 2 of 2")) << run.err_text;
  // The second Enter came before this question: it is gone, and nothing goes on.
  EXPECT_FALSE(command_wait_err(run, "row 2 (", 1, 1500)) << run.err_text;
  command_send(run, "q\n");
  ASSERT_TRUE(command_wait_exit(run));
  EXPECT_EQ(command_exit_status(run), 1);
  EXPECT_EQ(bench.rows(), std::vector<std::string>{"1:0"});
}

TEST(BatchOnATerminal, CtrlBBreaksOffTheWaitAndTheModesComeBack) {
  Bench bench;
  ASSERT_TRUE(bench.start({"--fault", "16:silent"}));  // a pager that never answers
  CommandProcess run;
  ASSERT_TRUE(command_start_on_terminal(run, {"batch", bench.plan, "-p", bench.sim.path}, bench.env()));
  ASSERT_TRUE(command_wait_err(run, "Pager 1 of 2"));
  command_send(run, "\n");
  ASSERT_TRUE(command_wait_err(run, "Contacting pager. Please wait. (Ctrl-B breaks off)")) << run.err_text;
  termios during{};
  ASSERT_EQ(tcgetattr(run.in, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  command_send(run, "x\x02");
  ASSERT_TRUE(command_wait_err(run, on_terminal("Pager 1 of 2 failed: Ctrl-B pressed, function terminated !\n"), 1, 5000))
      << run.err_text;
  termios after{};
  ASSERT_EQ(tcgetattr(run.in, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  command_send(run, "q\n");
  ASSERT_TRUE(command_wait_exit(run));
  EXPECT_EQ(command_exit_status(run), 1);
  EXPECT_EQ(bench.rows(), std::vector<std::string>{"1:2"});
}

}  // namespace

namespace {

// Ctrl-C while a row's banks are written: the write and its read-back finish,
// the row is done, the pager goes back to operation mode and the batch stops.
TEST(BatchInterrupted, DuringTheBanksTheRowFinishes) {
  Bench bench;
  ASSERT_TRUE(bench.start({"--fault", "delay=25"}));  // every reply late: time to act in bank 3
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", bench.plan, "-p", bench.sim.path}, bench.env(), true));
  ASSERT_TRUE(command_wait_err(run, "Pager 1 of 2"));
  command_send(run, "\n");
  ASSERT_TRUE(command_wait_err(run, "Writing options: Bank 3", 1, 30000)) << run.err_text;
  kill(run.pid, SIGINT);
  ASSERT_TRUE(command_wait_exit(run, 30000));
  EXPECT_EQ(command_exit_status(run), 130);
  EXPECT_NE(run.err_text.find("row 1 (capcode A 1001, Unit one): written and verified"), std::string::npos)
      << run.err_text;
  EXPECT_EQ(bench.rows(), std::vector<std::string>{"1:0"});
  EXPECT_EQ(bench.last_operation(), "service-off:0");
}


// A signal other than Ctrl-C's kind stops the batch and is named, with its own status.
TEST(BatchInterrupted, ASignalIsNamed) {
  Bench bench;
  ASSERT_TRUE(bench.start({"--fault", "16:silent"}));
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", bench.plan, "-p", bench.sim.path}, bench.env(), true));
  ASSERT_TRUE(command_wait_err(run, "Pager 1 of 2"));
  command_send(run, "\n");
  ASSERT_TRUE(command_wait_err(run, "Contacting pager")) << run.err_text;
  kill(run.pid, SIGUSR1);
  ASSERT_TRUE(command_wait_exit(run, 30000));
  EXPECT_EQ(command_exit_status(run), 128 + SIGUSR1);
  EXPECT_NE(run.err_text.find("kpap: interrupted by SIGUSR1"), std::string::npos) << run.err_text;
}

}  // namespace
