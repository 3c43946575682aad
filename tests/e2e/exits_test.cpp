// Every way the real kpap can be ended from outside: the termination signals
// while the screens are idle, while a message waits for a key and in the
// middle of a write to the pager, and a crash. Each gives the terminal back
// as it was; a settings save cut short leaves the old file or the new one.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#include "tests/e2e/fault_support.h"

namespace {

const std::string SHELL_SCREEN = "technician@bench:~$ build/kpap";

enum class Moment { IDLE, MESSAGE, WRITING };
const char* const moment_names[] = {"Idle", "WaitingMessage", "InTheMiddleOfF4"};
void PrintTo(Moment m, std::ostream* os) { *os << moment_names[static_cast<int>(m)]; }

// kpap past its banner on a terminal that showed the shell's screen.
void start_on_shell(TerminalRun& run, const Environment& env = {}) {
  ASSERT_TRUE(run_start(run, KPAP_BINARY, {}, env, SHELL_SCREEN));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, " ");
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 32, 2, 18) == "Pager Settings (1)" && run.cursor_visible; }));
}

void expect_given_back(TerminalRun& run, int signal_number) {
  ASSERT_TRUE(run_wait_exit(run, 3000)) << "still running";
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), signal_number);
  expect_terminal_restored(run);
  EXPECT_EQ(run_text(run, 1, 1, static_cast<int>(SHELL_SCREEN.size())), SHELL_SCREEN);
}

class Signals : public ::testing::TestWithParam<std::tuple<int, Moment>> {};

TEST_P(Signals, GiveTheTerminalBack) {
  auto [signal_number, moment] = GetParam();
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // some of these dump core by default
  PagerSim sim;
  TerminalRun run;
  if (moment == Moment::WRITING) {
    ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--pace"}));
    ASSERT_NO_FATAL_FAILURE(start_on_shell(run, {{"KPAP_COM1", sim.path}}));
    run_key(run, KEY_F4);
    ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 1, 20, 22) == "Writing options: Bank " && run_text(run, 23, 20, 1) >= "1"; }))
        << run_row(run, 20);
  } else {
    ASSERT_NO_FATAL_FAILURE(start_on_shell(run));
    if (moment == Moment::MESSAGE) {
      run_key(run, KEY_F3);  // COM1 is a device that does not exist
      ASSERT_TRUE(shows_result(run, "Error in serial communication!"));
    }
  }
  kill(run.pid, signal_number);
  expect_given_back(run, signal_number);
}

std::string signal_case_name(const testing::TestParamInfo<std::tuple<int, Moment>>& info) {
  int s = std::get<0>(info.param);
  const struct {
    int number;
    const char* name;
  } names[] = {{SIGTERM, "Term"},     {SIGHUP, "Hup"},   {SIGINT, "Int"},   {SIGUSR1, "Usr1"},
               {SIGUSR2, "Usr2"},     {SIGALRM, "Alrm"}, {SIGXCPU, "Xcpu"}, {SIGVTALRM, "Vtalrm"},
               {SIGPROF, "Prof"},     {SIGSYS, "Sys"},   {SIGTRAP, "Trap"}, {SIGIO, "Io"}};
  std::string name = s >= SIGRTMIN ? "Rt" + std::to_string(s - SIGRTMIN) : "Signal" + std::to_string(s);
  for (const auto& n : names)
    if (n.number == s) name = n.name;
  return name + moment_names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Exits, Signals,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGHUP, SIGINT),
                                            ::testing::Values(Moment::IDLE, Moment::MESSAGE, Moment::WRITING)),
                         signal_case_name);

// Every other signal whose default action ends a program ends kpap too, but
// only after the terminal is given back.
INSTANTIATE_TEST_SUITE_P(OtherSignals, Signals,
                         ::testing::Combine(::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                                                              SIGSYS, SIGTRAP, SIGIO, SIGRTMIN, SIGRTMAX),
                                            ::testing::Values(Moment::IDLE, Moment::MESSAGE)),
                         signal_case_name);

// A file size limit and a closed pipe are errors the program reports, not
// signals that end it: SIGXFSZ and SIGPIPE change nothing, and a save past
// the limit fails with its reason and leaves no temporary file behind.
TEST(Exits, AFileSizeLimitFailsTheSaveWithItsReason) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit none{0, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);  // for the child: ulimit -f 0
  TerminalRun run;
  const bool started = run_start(run, KPAP_BINARY, {}, {}, SHELL_SCREEN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_TRUE(started);
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, " ");
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 32, 2, 18) == "Pager Settings (1)" && run.cursor_visible; }));

  kill(run.pid, SIGPIPE);
  kill(run.pid, SIGXFSZ);
  run_send(run, xterm_key(KEY_F2) + "x\r");
  ASSERT_TRUE(shows_result(run, "Cannot create file, x.cfg. The disk might be full or write-protected!"))
      << run_row(run, 20);
  EXPECT_EQ(trimmed(run_row(run, 19)), "x.cfg: File too large");
  EXPECT_TRUE(std::filesystem::is_empty(run.temp_dir));
  run_send(run, " ");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  expect_terminal_restored(run);
}

// A signal ignored by whoever started kpap (nohup, a supervisor) stays
// ignored; SIGPIPE and SIGXFSZ are ignored whichever way they came.
TEST(Exits, SignalsIgnoredOnArrivalStayIgnored) {
  const int inherited[] = {SIGUSR1, SIGALRM, SIGPIPE};
  struct sigaction ignore {}, saved[std::size(inherited)];
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (size_t i = 0; i < std::size(inherited); ++i) ASSERT_EQ(sigaction(inherited[i], &ignore, &saved[i]), 0);
  TerminalRun run;
  const bool started = run_start(run, KPAP_BINARY, {}, {}, SHELL_SCREEN);
  for (size_t i = 0; i < std::size(inherited); ++i) sigaction(inherited[i], &saved[i], nullptr);
  ASSERT_TRUE(started);
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, " ");
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 32, 2, 18) == "Pager Settings (1)" && run.cursor_visible; }));

  for (int signal_number : {SIGUSR1, SIGALRM, SIGPIPE, SIGXFSZ}) kill(run.pid, signal_number);
  run_type(run, "2000\r");  // still at its keys
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 55, 4, 11) == "0002000 (0)"; })) << run_row(run, 4);
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  expect_terminal_restored(run);
}

TEST(Exits, ACrashGivesTheTerminalBack) {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // the crash is wanted, its core file is not
  TerminalRun run;
  ASSERT_NO_FATAL_FAILURE(start_on_shell(run));
  kill(run.pid, SIGSEGV);
  expect_given_back(run, SIGSEGV);
}

// F2 cut short by SIGKILL or SIGTERM at moments spread over the save: the
// file holds the old record or the new one, whole.
TEST(Exits, ASaveCutShortLeavesTheOldFileOrTheNew) {
  Bytes saved;  // what F2 writes: the start-up record
  {
    TerminalRun run;
    ASSERT_TRUE(kpap_start(run));
    run_key(run, KEY_F2);
    run_type(run, "s\r");
    ASSERT_TRUE(run_wait(run, [&] { return file_bytes(run.temp_dir + "/s.cfg").size() == 203; }));
    saved = file_bytes(run.temp_dir + "/s.cfg");
  }
  Bytes record = record_of_file(saved);
  ASSERT_EQ(record.size(), 199u);
  for (int i = 0; i < 16; ++i) record[RECORD_USER_NAME + i] = static_cast<uint8_t>('A' + i);
  const Bytes old_file = file_of_record(record);

  std::mt19937 random(20240611);
  int old_files = 0, new_files = 0;
  for (int attempt = 0; attempt < 24; ++attempt) {
    SCOPED_TRACE(attempt);
    TerminalRun run;
    ASSERT_TRUE(kpap_start(run));
    const std::string path = run.temp_dir + "/s.cfg";
    ASSERT_TRUE(write_file(path, old_file));
    int signal_number = attempt % 2 ? SIGTERM : SIGKILL;
    run_send(run, xterm_key(KEY_F2) + "s\r");
    usleep(static_cast<useconds_t>(random() % 3000));
    kill(run.pid, signal_number);
    ASSERT_TRUE(run_wait_exit(run, 3000));
    ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal_number) << run.status;
    if (signal_number == SIGTERM) expect_terminal_restored(run);
    Bytes now = file_bytes(path);
    EXPECT_TRUE(now == old_file || now == saved) << now.size() << " bytes";
    old_files += now == old_file;
    new_files += now == saved;
  }
  RecordProperty("old_files", old_files);
  RecordProperty("new_files", new_files);
}

}  // namespace
