// How a bench's run ends, as the lead reads it on the terminal and an
// auditor in the log: q is a stop by the operator, Ctrl-C and SIGTERM an
// interruption, never a Ctrl-B; an interrupted row is counted as such, and
// a run that ends offers no retry.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/command_process.h"
#include "tests/e2e/harness.h"
#include "tests/support/temp_dir.h"

namespace {

// The log's text without its service-off lines.
std::string without_service_off(const std::string& log) {
  std::string kept;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(at, end - at);
    if (line.find(",service-off,") == std::string::npos) kept += line;
    at = end;
  }
  return kept;
}

struct StopCase {
  const char* what;
  std::vector<int> signals;  // sent while the banks are written; none: q typed
  int status;
  const char* summary;     // on standard error at the end
  const char* row_text;    // the row's line in the log
};

TEST(BenchStop, EachWayOfEndingSaysWhatItIs) {
  const StopCase cases[] = {
      {"one Ctrl-C: the write finishes", {SIGINT}, 130, "done 1, failed 0, retried 0, skipped 0, interrupted 0, left 2",
       "done"},
      {"SIGTERM: as Ctrl-C", {SIGTERM}, 130, "done 1, failed 0, retried 0, skipped 0, interrupted 0, left 2", "done"},
      {"two Ctrl-C: the write breaks off", {SIGINT, SIGINT}, 130,
       "done 0, failed 0, retried 0, skipped 0, interrupted 1, left 2", "interrupted"},
      {"q: the row under way ends first", {}, 1, "done 1, failed 0, retried 0, skipped 0, interrupted 0, left 2",
       "done"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = make_temp_dir("kpap-e2e-stop-");
    std::string log = dir + "/log.csv", plan = dir + "/plan.csv";
    std::ofstream(plan) << "capcode_a,user_name\n1119,One\n1127,Two\n1135,Three\n";
    PagerSim sim;
    ASSERT_TRUE(sim_start(sim, {"--pace", "--fault", "delay=10"}));
    CommandProcess run;
    ASSERT_TRUE(command_start(run, {"batch", plan, "-p", sim.path, "--auto"}, {{"KPAP_LOG", log}}));
    ASSERT_TRUE(command_wait_err(run, "Writing options: Bank 0", 1, 20000)) << run.err_text;
    usleep(150 * 1000);  // inside the banks
    if (c.signals.empty()) command_send(run, "q\n");
    for (int s : c.signals) {
      kill(run.pid, s);
      usleep(100 * 1000);
    }
    ASSERT_TRUE(command_wait_exit(run, 30000)) << run.err_text;
    EXPECT_EQ(command_exit_status(run), c.status) << run.err_text;
    EXPECT_NE(run.err_text.find(c.summary), std::string::npos) << run.err_text;
    EXPECT_EQ(run.err_text.find("r retries"), std::string::npos) << run.err_text;
    std::ifstream in(log, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    for (const std::string& said : {run.err_text, text}) EXPECT_EQ(said.find("Ctrl-B pressed"), std::string::npos) << said;
    // The service-off after a write broken off meets a pager still inside
    // its bank, which takes the handshake's bytes as data: whether it then
    // answers with a NAK (a serial error) depends on how many bytes the bank
    // lacked, not on how the run ended, which every other line says.
    for (const std::string& said : {run.err_text, without_service_off(text)})
      EXPECT_EQ(said.find("Error in serial communication"), std::string::npos) << said;
    size_t row = text.find(",batch-row,");
    ASSERT_NE(row, std::string::npos) << text;
    std::string line = text.substr(row, text.find('\n', row) - row);
    EXPECT_NE(line.find(c.row_text), std::string::npos) << line;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
