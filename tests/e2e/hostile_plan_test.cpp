// Plans that are no plan: anything but a regular file is refused before it
// is opened, and a plan that takes long to read gives way to a signal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/command_process.h"
#include "tests/e2e/fault_support.h"

namespace {

// Whether pid has its own handler for signal_number (its start-up is done).
bool catches(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1;
  return false;
}

TEST(HostilePlan, AnythingButARegularFileIsRefusedUnopened) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo.csv").c_str(), 0600), 0);  // opening it would wait for a writer
  ASSERT_EQ(mkdir(dir.file("directory.csv").c_str(), 0700), 0);
  for (const std::string& plan : {dir.file("fifo.csv"), dir.file("directory.csv"), std::string("/dev/zero")}) {
    SCOPED_TRACE(plan);
    CommandProcess run;
    ASSERT_TRUE(command_start(run, {"batch", plan, "--dry-run"}, {{"KPAP_LOG", dir.file("log.csv")}}));
    ASSERT_TRUE(command_wait_exit(run));
    EXPECT_EQ(command_exit_status(run), 2);
    EXPECT_EQ(run.err_text, "kpap: " + plan + ": not a regular file\n");
  }
}

TEST(HostilePlan, ALongReadingEndsOnSigterm) {
  TempDir dir;
  std::string plan = dir.file("plan.csv");
  {
    std::ofstream out(plan, std::ios::binary);
    out << "capcode_a,user_name\r\n";
    std::string row = "1001,\"a name, quoted\"\r\n";
    for (size_t written = 0; written < (size_t{60} << 20); written += row.size()) out << row;
  }
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", plan, "--dry-run", "--allow-duplicate-capcodes"},
                            {{"KPAP_LOG", dir.file("log.csv")}}));
  ASSERT_TRUE(command_wait(run, [&] { return catches(run.pid, SIGTERM); }));
  kill(run.pid, SIGTERM);
  ASSERT_TRUE(command_wait_exit(run, 2000));
  EXPECT_EQ(command_exit_status(run), 130);
  EXPECT_EQ(run.err_text, "kpap: interrupted\n");
}

}  // namespace
