// A terminal that stops reading for a while, with standard output left
// non-blocking by a parent: what kpap could not write goes out later, and
// the screen ends up whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace {

constexpr const char* EXEC_NON_BLOCKING = "KPAP_TEST_EXEC_NON_BLOCKING";

// Before the tests' main: a child started with EXEC_NON_BLOCKING becomes that
// program with O_NONBLOCK set on its standard output (the terminal).
struct NonBlockingExec {
  NonBlockingExec() {
    const char* program = std::getenv(EXEC_NON_BLOCKING);
    if (program == nullptr) return;
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    std::string path = program;
    unsetenv(EXEC_NON_BLOCKING);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
} non_blocking_exec;

std::vector<std::string> screen_rows(const TerminalRun& run) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(run_row(run, row));
  return rows;
}

// Sixty page changes while the terminal reads nothing fill its buffer many
// times over; once it reads again, the first page is there, every cell of it.
TEST(StalledTerminal, OutputItDidNotTakeGoesOutLaterAndNoCellIsLost) {
  TerminalRun run;
  ASSERT_TRUE(run_start(run, "/proc/self/exe", {}, {{EXEC_NON_BLOCKING, KPAP_BINARY}}));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, " ");
  ASSERT_TRUE(run_wait(run, [&] {
    return run_text(run, 32, 2, 18) == "Pager Settings (1)" && run_text(run, 67, 25, 8) == "COM port" &&
           run.cursor_visible;
  }));
  run_pump(run, 200);
  const std::vector<std::string> first_page = screen_rows(run);

  std::string keys;
  for (int i = 0; i < 60; ++i) keys += xterm_key(KEY_PGDN);
  run_send(run, keys + xterm_key(KEY_F7));  // the footer's port changes last
  usleep(1500 * 1000);  // the terminal reads nothing meanwhile
  EXPECT_TRUE(run_wait_text(run, 67, 25, "COM port 2", 10000));
  run_pump(run, 200);
  const std::vector<std::string> rows = screen_rows(run);
  for (int row = 0; row < 24; ++row) EXPECT_EQ(rows[row], first_page[row]) << "row " << row + 1;
  EXPECT_EQ(run_cursor_row(run), 4);
  EXPECT_EQ(run_cursor_column(run), 54);

  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  expect_terminal_restored(run);
}

// With standard output as a shell leaves it (blocking), a terminal that
// reads nothing holds back the screen but never the line: a write to the
// pager runs to its end meanwhile, and the screen catches up afterwards.
TEST(StalledTerminal, TheLineGoesOnWhileTheTerminalReadsNothing) {
  TempDir dir;
  const std::string memory = dir.file("memory");
  ASSERT_TRUE(write_file(memory, marked_memory()));
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--memory", memory, "--mode", "service"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}}));
  const std::vector<uint8_t> before = file_bytes(memory);

  std::string keys;
  for (int i = 0; i < 60; ++i) keys += xterm_key(KEY_PGDN);
  run_send(run, keys + xterm_key(KEY_F4));
  bool written = false;
  for (int i = 0; i < 100 && !written; ++i) {  // up to 5 s, reading nothing
    usleep(50 * 1000);
    written = file_bytes(memory) != before;
  }
  EXPECT_TRUE(written) << "the write to the pager waited for the terminal";
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 32, 2, 18) == "Pager Settings (1)" && message_area_blank(run); },
                       10000))
      << run_row(run, 20);
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
}

// Ended while the terminal takes nothing: the way back waits for it about a
// second, not for ever.
TEST(StalledTerminal, TheEndWaitsForItAboutASecondAtMost) {
  TerminalRun run;
  ASSERT_TRUE(run_start(run, "/proc/self/exe", {}, {{EXEC_NON_BLOCKING, KPAP_BINARY}}));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, " ");
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  std::string keys;
  for (int i = 0; i < 60; ++i) keys += xterm_key(KEY_PGDN);
  run_send(run, keys + xterm_key(KEY_ESC));
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 100 && ended == 0; ++i) {  // up to 5 s, reading nothing
    usleep(50 * 1000);
    ended = waitpid(run.pid, &status, WNOHANG);
  }
  ASSERT_EQ(ended, run.pid) << "still waiting for the terminal";
  run.exited = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
