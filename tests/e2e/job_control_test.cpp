// Job control of the real kpap: stopped from the shell's side (kill -TSTP,
// as Ctrl-Z would in a shell's line mode) it gives the terminal back until
// it is brought to the foreground again; where the system discards the stop
// (kpap the first process of a terminal) it carries on at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/e2e/fault_support.h"
#include "tests/support/terminal_given_back.h"

namespace {

const std::string ENTER_SCREEN = "\x1b[?1049h";

// The child of parent running kpap, or -1.
pid_t kpap_child(pid_t parent) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid == parent && comm == "kpap") found = pid;
  }
  closedir(proc);
  return found;
}

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

bool screen_shows(TerminalRun& run, const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (run_row(run, row).find(text) != std::string::npos) return true;
  return false;
}

bool on_first_page(TerminalRun& run) {
  return run_wait(run, [&] {
    return run.alternate_screen && run_text(run, 32, 2, 18) == "Pager Settings (1)" &&
           run_text(run, 67, 25, 8) == "COM port" && run.cursor_visible;
  });
}

// Under an interactive shell with job control: stopped, kpap gives the
// terminal back; continued in the background (bg) it leaves it to the
// shell and stops again; brought to the foreground (fg) it takes it again, repaints and
// reads keys one by one again: Down moves the cursor, Esc ends it.
TEST(JobControl, StoppedKpapGivesTheTerminalToTheShellUntilFg) {
  TerminalRun run;
  ASSERT_TRUE(run_start(run, "/bin/bash", {"--norc", "--noprofile", "-i"}, {{"PS1", "shell$ "}, {"HISTFILE", "/dev/null"}}));
  ASSERT_TRUE(run_wait(run, [&] { return screen_shows(run, "shell$ "); }));
  // A terminal known to take the grey cursor, so that the stop gives it back and fg sets it again.
  run_type(run, "VTE_VERSION=7006 " + std::string(KPAP_BINARY) + "\r");
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, " ");
  ASSERT_TRUE(on_first_page(run));
  const pid_t kpap = kpap_child(run.pid);
  ASSERT_GT(kpap, 0);

  size_t before = run.output.size();
  kill(kpap, SIGTSTP);
  ASSERT_TRUE(run_wait(run, [&] { return !run.alternate_screen && screen_shows(run, "Stopped"); }))
      << run_row(run, 1);
  EXPECT_NE(run.output.find(RESTORED + CURSOR_COLOUR_RESET, before), std::string::npos);
  EXPECT_TRUE(run.cursor_visible);
  EXPECT_EQ(process_state(kpap), 'T');

  before = run.output.size();
  run_type(run, "bg\r");
  for (int i = 0; i < 10; ++i) run_pump(run, 50);
  EXPECT_FALSE(run.alternate_screen);
  EXPECT_EQ(run.output.find(ENTER_SCREEN, before), std::string::npos);

  before = run.output.size();
  run_type(run, "fg\r");
  ASSERT_TRUE(on_first_page(run)) << run_row(run, 1);
  EXPECT_NE(run.output.find("\x1b]12;#AAAAAA\x1b\\", before), std::string::npos);  // the grey cursor again
  EXPECT_EQ(run_cursor_row(run), 4);
  run_key(run, KEY_DOWN);
  ASSERT_TRUE(run_wait(run, [&] { return run_cursor_row(run) == 5; }));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait(run, [&] { return !run.alternate_screen && screen_shows(run, "shell$ "); }));
  ASSERT_TRUE(run_wait(run, [&] { return kill(kpap, 0) != 0; }));
  run_type(run, "exit\r");
  ASSERT_TRUE(run_wait_exit(run));
}

// kpap as the terminal's first process (its process group orphaned, as
// under a multiplexer's first command): the system discards the stop, and
// kpap takes the terminal again at once instead of running on in the
// shell's modes.
TEST(JobControl, ADiscardedStopTakesTheTerminalAgainAtOnce) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  const size_t before = run.output.size();
  kill(run.pid, SIGTSTP);
  ASSERT_TRUE(run_wait(run, [&] {
    size_t given_back = run.output.find(RESTORED, before);
    return given_back != std::string::npos && run.output.find(ENTER_SCREEN, given_back) != std::string::npos;
  }));
  ASSERT_TRUE(on_first_page(run));
  EXPECT_NE(process_state(run.pid), 'T');
  termios modes{};
  ASSERT_EQ(tcgetattr(run.master, &modes), 0);
  EXPECT_FALSE(modes.c_lflag & (ICANON | ECHO));
  run_key(run, KEY_DOWN);
  ASSERT_TRUE(run_wait(run, [&] { return run_cursor_row(run) == 5; }));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  expect_terminal_restored(run);
}

}  // namespace
