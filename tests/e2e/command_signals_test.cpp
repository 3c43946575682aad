// Signals and limits that reach a command of the real kpap: each ends it with
// its own status and reason, logs the operation it broke off, and leaves no
// temporary file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/command_process.h"
#include "tests/e2e/fault_support.h"
#include "drive/terminal_run/child.h"

namespace {

namespace fs = std::filesystem;

std::string last_log_line(const std::string& path) {
  std::vector<std::vector<std::string>> lines = service_log_lines(path);
  return lines.empty() ? "" : lines.back()[3] + "," + lines.back()[4] + "," + lines.back()[5];
}

// A settings file read from a simulated pager.
bool read_settings(const std::string& path) {
  PagerSim source;
  if (!sim_start(source, {"--mode", "service"})) return false;
  CommandProcess read;
  return command_start(read, {"read", "-p", source.path, "-o", path}, {{"KPAP_LOG", ""}}) && command_wait_exit(read) &&
         command_exit_status(read) == 0;
}

struct EndingSignal {
  const char* name;
  int signal_number;
  int status;
  const char* said;
};
const EndingSignal ending_signals[] = {
    {"Quit", SIGQUIT, 130, "interrupted"},
    {"User1", SIGUSR1, 128 + SIGUSR1, "interrupted by SIGUSR1"},
    {"Alarm", SIGALRM, 128 + SIGALRM, "interrupted by SIGALRM"},
    {"Realtime", SIGRTMIN + 1, 128 + SIGRTMIN + 1, "interrupted by SIGRTMIN+1"},
};

class CommandEndingSignal : public testing::TestWithParam<EndingSignal> {};

// The pager does not answer: the signal comes while the command waits for it.
TEST_P(CommandEndingSignal, EndsTheWaitAndIsNamed) {
  const EndingSignal& c = GetParam();
  TempDir dir;
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--fault", "16:silent"}));
  CommandProcess run;
  std::string log = dir.file("log.csv");
  ASSERT_TRUE(command_start(run, {"read", "-p", sim.path, "-o", dir.file("out.cfg")}, {{"KPAP_LOG", log}}));
  usleep(300 * 1000);  // the command is waiting for the pager's answer
  kill(run.pid, c.signal_number);
  ASSERT_TRUE(command_wait_exit(run, 5000));
  EXPECT_EQ(command_exit_status(run), c.status);
  EXPECT_EQ(run.err_text, "kpap: " + std::string(c.said) + "\n");
  EXPECT_EQ(last_log_line(log), "read,2,interrupted");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);  // the log alone
}

INSTANTIATE_TEST_SUITE_P(Signals, CommandEndingSignal, testing::ValuesIn(ending_signals),
                         [](const testing::TestParamInfo<EndingSignal>& info) { return info.param.name; });

// ulimit -f 0: a save fails with the reason, and nothing is left beside the file.
TEST(CommandLimits, AFileSizeLimitFailsTheSave) {
  TempDir dir;
  std::string settings = dir.file("c.cfg");
  ASSERT_TRUE(read_settings(settings));
  Bytes before = file_bytes(settings);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit none{0, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);  // for the child
  CommandProcess run;
  bool started = command_start(run, {"set", settings, "capcode_a=1119"}, {{"KPAP_LOG", ""}});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_TRUE(started);
  command_close_input(run);
  ASSERT_TRUE(command_wait_exit(run));
  EXPECT_EQ(command_exit_status(run), 1);
  EXPECT_NE(run.err_text.find("(File too large)"), std::string::npos) << run.err_text;
  EXPECT_EQ(file_bytes(settings), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// Standard output with its reader already gone (kpap show | true) or closed
// by the shell (>&-): exit 1 with the reason. A closed one never becomes a
// file kpap opens later: esid's ESID goes nowhere, not into the log.
struct ClosedOutput {
  const char* name;
  bool closed;  // else a pipe without a reader
  std::vector<std::string> args;  // "PAGER" and "FILE" stand for the simulator and a settings file
  const char* said;
};
const ClosedOutput closed_outputs[] = {
    {"ShowIntoAPipeWithoutReader", false, {"show", "FILE"}, "kpap: standard output: Broken pipe\n"},
    {"ShowClosed", true, {"show", "FILE"}, "kpap: standard output is closed\n"},
    {"EsidClosed", true, {"esid", "-p", "PAGER"}, "kpap: standard output is closed\n"},
    {"HelpClosed", true, {"--help"}, "kpap: standard output is closed\n"},
    {"ListFieldsClosed", true, {"--list-fields"}, "kpap: standard output is closed\n"},
};

class CommandClosedOutput : public testing::TestWithParam<ClosedOutput> {};

TEST_P(CommandClosedOutput, FailsWithTheReason) {
  const ClosedOutput& c = GetParam();
  TempDir dir;
  std::string settings = dir.file("c.cfg");
  ASSERT_TRUE(read_settings(settings));
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(arg == "PAGER" ? sim.path : arg == "FILE" ? settings : arg);
  std::string log = dir.file("log.csv");
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  close(out[0]);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (c.closed) close(STDOUT_FILENO);
    set_program_environment("/nonexistent/kpap-e2e/COM1", "/nonexistent/kpap-e2e/COM2", {{"KPAP_LOG", log}});
    exec_program(KPAP_BINARY, args);
  }
  close(out[1]);
  close(err[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(said, c.said);
  if (c.args[0] == "esid") {
    std::vector<std::vector<std::string>> lines = service_log_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][3], "esid");
    EXPECT_EQ(lines[1][3], "esid-read");
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CommandClosedOutput, testing::ValuesIn(closed_outputs),
                         [](const testing::TestParamInfo<ClosedOutput>& info) { return info.param.name; });

// kpap batch <&-: a closed standard input is the end of the input, not a hang.
TEST(CommandLimits, AClosedStandardInputIsTheEndOfInput) {
  TempDir dir;
  std::string plan = dir.file("plan.csv");
  std::ofstream(plan, std::ios::binary) << "capcode_a\r\n1001\r\n";
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    close(STDIN_FILENO);
    set_program_environment("/nonexistent/kpap-e2e/COM1", "/nonexistent/kpap-e2e/COM2", {{"KPAP_LOG", ""}});
    exec_program(KPAP_BINARY, {"batch", plan});
  }
  close(err[1]);
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited == 5000) kill(pid, SIGKILL);
    usleep(10 * 1000);
  }
  close(err[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "still waiting for input";
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
