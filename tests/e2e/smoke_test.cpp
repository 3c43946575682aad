// The real kpap on a pseudo-terminal: the banner, the first page, Esc, and
// the terminal given back as it was; and the command line without a terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/harness.h"
#include "tests/support/test_names.h"

namespace {

// Handed to run_start before the program begins and looked for again on row 1 once it has ended,
// so a main screen that does not come back shows as a difference.
const std::string SHELL_SCREEN = "technician@bench:~$ build/kpap";

// Columns count from 1, hence the minus one. The result is compared with a whole screen row, so
// stray text beside the expected words fails too: row_with(27, "Press any key to continue...")
// fills columns 27 to 54 and demands blanks in the other 52.
std::string row_with(int column, const std::string& text) {
  std::string row(80, ' ');
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

// The length test comes first because the sizes are unsigned: with a string shorter than the tail
// the subtraction would wrap round and compare would throw.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Looks at the end of a run from three sides: the last bytes written, the screen the emulator made
// of them, and the modes of the terminal itself. Call it only after the program has ended, since
// RESTORED must be the very last output.
void expect_terminal_given_back(TerminalRun& run) {
  EXPECT_TRUE(ends_with(run.output, RESTORED)) << "last bytes: "
                                                << run.output.substr(run.output.size() > 60 ? run.output.size() - 60 : 0);
  EXPECT_FALSE(run.alternate_screen);
  EXPECT_TRUE(run.cursor_visible);
  EXPECT_EQ(run_text(run, 1, 1, static_cast<int>(SHELL_SCREEN.size())), SHELL_SCREEN);
  termios modes{};
  // The modes are asked for through the master side, which stays open after the program has gone;
  // on Linux it reports the settings the program's side of the pair has.
  ASSERT_EQ(tcgetattr(run.master, &modes), 0);
  // Line editing, echo and the signal keys: without these three a shell would get the terminal
  // back in raw mode.
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_lflag & ISIG);
}

// Brings a run to the point where the banner stands complete and one key will end it. It returns
// void because gtest's ASSERT macros leave a function with a plain return.
void start_at_banner(TerminalRun& run) {
  ASSERT_TRUE(run_start(run, KPAP_BINARY, {}, {}, SHELL_SCREEN));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue...")) << run_row(run, 18);
  run_settle(run);  // the rest of the banner's frame, the cursor's hiding included
  ASSERT_TRUE(run.alternate_screen);
}

TEST(Smoke, BannerThenFirstPageThenEscGivesTheTerminalBack) {
  TerminalRun run;
  start_at_banner(run);

  struct {
    int row, column;
    const char* text;
  } const banner[] = {{7, 27, "Varodyne Technology Limited"},
                      {9, 23, "Kestrelwave Pager Address Programmer"},
                      {10, 27, "Varodyne Proprietary Format"},
                      {11, 31, "Customer Version 5A4"},
                      {18, 27, "Press any key to continue..."}};
  // The text is checked over the full 80 columns, the attribute only in the first cell of each
  // line.
  for (const auto& line : banner) {
    EXPECT_EQ(run_row(run, line.row), row_with(line.column, line.text)) << "row " << line.row;
    EXPECT_EQ(run_attr(run, line.column, line.row), 7) << "row " << line.row;
  }
  EXPECT_EQ(run_row(run, 8), std::string(80, ' '));
  EXPECT_EQ(run_row(run, 12), std::string(80, ' '));
  EXPECT_FALSE(run.cursor_visible);

  run_key(run, 'x');
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)")) << run_row(run, 2);
  EXPECT_EQ(run_attr(run, 1, 1), 27);
  // The cursor is waited for separately, as the title can reach the emulator before the sequence
  // that shows the cursor again. Its shape and position are read only after that.
  ASSERT_TRUE(run_wait(run, [&] { return run.cursor_visible; }));
  EXPECT_EQ(run.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_EQ(run_cursor_column(run), 54);
  EXPECT_EQ(run_cursor_row(run), 4);

  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  // An exit status means something only when the program ended by exiting, so this is asserted
  // before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  expect_terminal_given_back(run);

  // The shutdown's clear landed on the alternate screen before it was left.
  size_t leave = run.output.rfind("\x1b[?1049l");
  // Without a match the substr below would take the whole output, the return to the main screen
  // included.
  ASSERT_NE(leave, std::string::npos);
  for (const std::string& row : replay_rows(run.output.substr(0, leave))) EXPECT_EQ(row, std::string(80, ' '));
}

TEST(Smoke, KittyProtocolKeysReachTheProgram) {
  TerminalRun run;
  start_at_banner(run);
  // The program must have asked for the kitty keyboard mode before this test sends keys in that
  // form.
  EXPECT_NE(run.output.find("\x1b[>13u"), std::string::npos);
  run_send(run, kitty_key(KEY_CTRL_B));  // any key ends the banner
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  run_send(run, kitty_key(KEY_ESC));
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  expect_terminal_given_back(run);
}

TEST(Smoke, TerminationSignalGivesTheTerminalBack) {
  TerminalRun run;
  start_at_banner(run);
  kill(run.pid, SIGTERM);
  ASSERT_TRUE(run_wait_exit(run));
  // The program has to die of the signal itself, so that its parent sees the true cause; tidying
  // up and then exiting normally, even with a nonzero status, fails here.
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
  expect_terminal_given_back(run);
}

struct CommandLine {
  const char* what;
  std::vector<std::string> args;
  int status;
  bool usage_on_stdout;  // else on standard error
};
// gtest finds this by argument lookup, so it must stay in the namespace of CommandLine; failure
// messages then show the case's name.
void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.what; }

class CommandLineCase : public ::testing::TestWithParam<CommandLine> {};

// Each case also demands that the other stream stays empty, so usage text sent to both places
// fails.
TEST_P(CommandLineCase, ExitStatusAndWhereTheUsageGoes) {
  const CommandLine& c = GetParam();
  PlainRun r = run_plain(KPAP_BINARY, c.args);
  ASSERT_TRUE(WIFEXITED(r.status)) << c.what;
  EXPECT_EQ(WEXITSTATUS(r.status), c.status) << c.what;
  // The help in full on stdout; after a usage error the short usage on stderr.
  if (c.usage_on_stdout) {
    for (const char* must : {"--help", "--version", "KPAP_COM1", "KPAP_COM2", "F5", "Esc", "PgDn", "Ctrl-B"})
      EXPECT_NE(r.out.find(must), std::string::npos) << c.what << ": usage lacks " << must;
    EXPECT_EQ(r.err, "") << c.what;
  } else {
    EXPECT_NE(r.err.find("Usage: kpap"), std::string::npos) << c.what;
    EXPECT_NE(r.err.find("Try 'kpap --help'"), std::string::npos) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

// The last case holds that a leading --help wins over what follows, while the same kind of stray
// argument alone gives status 2. The names pass through test_name because gtest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Kpap, CommandLineCase,
                         ::testing::Values(CommandLine{"--help", {"--help"}, 0, true},
                                           CommandLine{"unknown option", {"--bogus"}, 2, false},
                                           CommandLine{"an argument", {"COM2"}, 2, false},
                                           CommandLine{"--help before more", {"--help", "x"}, 0, true}),
                         [](const auto& info) { return test_name(info.param.what); });

TEST(Kpap, VersionPrintsTheVersion) {
  PlainRun r = run_plain(KPAP_BINARY, {"--version"});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.out, std::string("kpap ") + KPAP_VERSION + "\n");
}

// Without a terminal on standard input or output: one line, status 1, and
// the device is never opened.
TEST(Kpap, WithoutATerminalSaysSoAndTouchesNoDevice) {
  // mkdtemp writes the name it chose over the X characters, so this has to be a writable array.
  char dir[] = "/tmp/kpap-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string device = std::string(dir) + "/ttyS0";
  close(open(device.c_str(), O_CREAT | O_WRONLY, 0600));
  // Non-blocking, so that the read at the end returns at once with an error when no event is
  // queued, instead of waiting for ever.
  int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, device.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);

  int master, slave;
  char slave_name[64];
  ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
  // The first round has no terminal on standard input; the second has one there, while standard
  // output is still captured, so each stream's check is exercised.
  for (const std::string& input : {std::string("/dev/null"), std::string(slave_name)}) {
    PlainRun r = run_plain(KPAP_BINARY, {}, input, {{"KPAP_COM1", device}, {"KPAP_COM2", device}});
    ASSERT_TRUE(WIFEXITED(r.status)) << input;
    EXPECT_EQ(WEXITSTATUS(r.status), 1) << input;
    EXPECT_EQ(r.out, "") << input;
    ASSERT_FALSE(r.err.empty()) << input;
    // The first newline being the last character means exactly one line. The emptiness assertion
    // above is needed for this: with an empty string both sides would be npos and compare equal.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << input << ": " << r.err;
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
  }
  char events[4096];
  // A failed read means an empty queue: neither round opened, read or changed the file, whichever
  // of the two ports it was reached by.
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the device was opened";
  close(watch);
  close(master);
  close(slave);
  // The file goes first, because rmdir removes only an empty directory.
  unlink(device.c_str());
  rmdir(dir);
}

}  // namespace
