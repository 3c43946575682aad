// The terminal back end in a child process on a pseudo-terminal: raw mode,
// the way back on every exit, key waits in poll(), and redrawing on resize.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/terminal/terminal.h"
#include "tests/support/terminal_given_back.h"
#include "tests/support/unknown_terminal.h"

namespace {

// What the terminal must receive last, however the program ends.
const std::string RESTORED = terminal_given_back();
// The alternate screen, the cursor's colour and style asked, the device
// attributes, the kitty keyboard; the terminal answers nothing, so no grey.
const std::string STARTED = "\x1b[?1049h\x1b]12;?\x1b\\\x1bP$q q\x1b\\\x1b[c\x1b[>13u";

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Child {
  pid_t pid = -1;
  int master = -1;
  int report = -1;  // the child's reports, one int at a time
  std::string output;

  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (report >= 0) close(report);
  }

  // Reads what the child wrote to its terminal, for up to timeout_ms.
  void pump(int timeout_ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) output.append(buf, static_cast<size_t>(n));
  }
  bool wait_output(const std::string& text, size_t from = 0, int timeout_ms = 5000) {
    for (int64_t until = now_ms() + timeout_ms; now_ms() < until; pump(20))
      if (output.find(text, from) != std::string::npos) return true;
    return false;
  }
  // Reads until the child has written nothing for a fifth of a second: a
  // drawing seen in part may still be on its way.
  void settle() {
    for (size_t seen = output.size() + 1; seen != output.size();) {
      seen = output.size();
      for (int i = 0; i < 10; ++i) pump(20);
    }
  }
  bool next_report(int* value, int timeout_ms = 5000) {
    for (int64_t until = now_ms() + timeout_ms; now_ms() < until;) {
      pollfd p{report, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return read(report, value, sizeof *value) == sizeof *value;
      pump(0);
    }
    return false;
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Waits for the end of the child and reads the rest of its output.
  int finish(int timeout_ms = 5000) {
    int status = -1;
    for (int64_t until = now_ms() + timeout_ms; now_ms() < until; pump(20)) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        for (int i = 0; i < 20; ++i) pump(10);
        return status;
      }
    }
    return -1;
  }
  termios modes() const {
    termios t{};
    tcgetattr(master, &t);  // a pty master reports its terminal's modes
    return t;
  }
};

int report_fd = -1;
void report(int value) {
  if (write(report_fd, &value, sizeof value) != sizeof value) _exit(99);
}

// Runs body in a child whose standard input and output are a new terminal, 80x25 unless told.
void spawn(Child& c, void (*body)(), winsize size = {25, 80, 0, 0}) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  c.pid = forkpty(&c.master, nullptr, nullptr, &size);
  ASSERT_GE(c.pid, 0);
  if (c.pid == 0) {
    close(fds[0]);
    report_fd = fds[1];
    setenv("TERM", "xterm-256color", 1);
    forget_terminal_identity();
    body();
    _exit(0);
  }
  close(fds[1]);
  c.report = fds[0];
}

void run_until_key_then_stop() {
  if (!terminal_start()) _exit(98);
  numlock_on();
  con_print("running");
  report(key_read());
  con_attr(7);
  con_clear();
  terminal_stop();
}

// Both report 0 once started: the start's waits are over.
void wait_for_keys_forever() {
  if (!terminal_start()) _exit(98);
  report(0);
  for (;;) key_read();
}

void fault_after_a_key() {
  if (!terminal_start()) _exit(98);
  report(0);
  int signal_number = key_char(key_read());
  raise(signal_number);
}

void expect_modes_restored(const termios& t) {
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_iflag & ICRNL);
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(TerminalModes, RawWhileRunningAndRestoredAtStop) {
  Child c;
  spawn(c, run_until_key_then_stop);
  ASSERT_TRUE(c.wait_output(STARTED));
  ASSERT_TRUE(c.wait_output("running"));
  termios raw = c.modes();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_NE(c.output.find("\x1b="), std::string::npos);  // keypad application mode

  c.send("\x03");  // Ctrl-C is a key, not a signal
  int key = 0;
  ASSERT_TRUE(c.next_report(&key));
  EXPECT_EQ(key, 0x2E03);
  int status = c.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ends_with(c.output, RESTORED)) << c.output.substr(c.output.size() > 80 ? c.output.size() - 80 : 0);
  // The shutdown's clear (blanks over "running") is drawn before the alternate screen is left.
  EXPECT_LT(c.output.find("       ", c.output.rfind("running")), c.output.rfind("\x1b[?1049l"));
  expect_modes_restored(c.modes());
}

struct SignalCase {
  const char* name;
  int signal_number;
  bool sent_by_kill;  // else raised by the program itself, after a key
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminalSignals : public ::testing::TestWithParam<SignalCase> {};

void (*body_of(const SignalCase& s))() { return s.sent_by_kill ? wait_for_keys_forever : fault_after_a_key; }

// Ends the child by the signal, sent or raised by the child itself; its status.
int end_by(Child& c, const SignalCase& s) {
  if (s.sent_by_kill)
    kill(c.pid, s.signal_number);
  else
    c.send(std::string(1, static_cast<char>(s.signal_number)));
  return c.finish();
}

// body on a terminal of 80x24 that grows when asked, once it has started.
void spawn_grown(Child& c, void (*body)()) {
  spawn(c, body, winsize{24, 80, 0, 0});
  ASSERT_TRUE(c.wait_output("\x1b[8;25;80t"));
  winsize grown{25, 80, 0, 0};
  ioctl(c.master, TIOCSWINSZ, &grown);
  int started = -1;
  ASSERT_TRUE(c.next_report(&started));
}

TEST_P(TerminalSignals, RestoreTheTerminalThenTakeTheDefaultAction) {
  const SignalCase& s = GetParam();
  Child c;
  spawn(c, body_of(s));
  ASSERT_TRUE(c.wait_output(STARTED));
  c.pump(50);
  int status = end_by(c, s);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), s.signal_number);
  EXPECT_TRUE(ends_with(c.output, RESTORED)) << s.name;
  expect_modes_restored(c.modes());
}

// A window that grew on request gets its size back however the program
// ends, while the alternate screen is still shown; a terminal that answered
// nothing is sent no colour on any way out.
TEST_P(TerminalSignals, AGrownWindowGetsItsSizeBackFirst) {
  const SignalCase& s = GetParam();
  Child c;
  ASSERT_NO_FATAL_FAILURE(spawn_grown(c, body_of(s)));
  int status = end_by(c, s);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_TRUE(ends_with(c.output, terminal_given_back(0, "", "\x1b[8;24;80t")))
      << c.output.substr(c.output.size() > 80 ? c.output.size() - 80 : 0);
  EXPECT_EQ(c.output.find("\x1b]112"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, TerminalSignals,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, true}, SignalCase{"SIGHUP", SIGHUP, true},
                                           SignalCase{"SIGINT", SIGINT, true}, SignalCase{"SIGQUIT", SIGQUIT, true},
                                           SignalCase{"SIGSEGV", SIGSEGV, false}, SignalCase{"SIGABRT", SIGABRT, false},
                                           SignalCase{"SIGFPE", SIGFPE, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A stop gives the terminal back for a while: not the size (the window is
// the program's again at once), nor a colour it never set. The size goes
// back when the program ends. The stop is discarded here (the child leads
// its own session), so the terminal is taken again straight away.
TEST(TerminalStop, AStopGivesBackOnlyWhatWasChangedAndTheEndTheSize) {
  Child c;
  ASSERT_NO_FATAL_FAILURE(spawn_grown(c, wait_for_keys_forever));
  c.settle();
  size_t before = c.output.size();
  kill(c.pid, SIGTSTP);
  ASSERT_TRUE(c.wait_output(terminal_given_back() + "\x1b[?1049h", before)) << c.output.substr(before);
  kill(c.pid, SIGTERM);
  int status = c.finish();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_TRUE(ends_with(c.output, terminal_given_back(0, "", "\x1b[8;24;80t")));
  EXPECT_EQ(c.output.find("\x1b]112"), std::string::npos);
}

void report_every_key() {
  if (!terminal_start()) _exit(98);
  for (;;) {
    KeyCode k = key_read();
    report(k);
    if (k == 0x1071) break;  // 'q'
  }
  terminal_stop();
}

TEST(TerminalKeyboard, WaitsInPollAndTellsALoneEscFromASequence) {
  Child c;
  spawn(c, report_every_key);
  ASSERT_TRUE(c.wait_output(STARTED));
  int key = 0;

  c.send("\x1b[98;5u");
  ASSERT_TRUE(c.next_report(&key));
  EXPECT_EQ(key, KEY_CTRL_B);

  int64_t sent = now_ms();
  c.send("\x1b");
  ASSERT_TRUE(c.next_report(&key));
  int64_t waited = now_ms() - sent;
  EXPECT_EQ(key, KEY_ESC);
  EXPECT_GE(waited, 90);
  EXPECT_LT(waited, 1000);

  c.send("\x1b[");
  usleep(30000);
  c.send("B\x1bOq");
  ASSERT_TRUE(c.next_report(&key));
  EXPECT_EQ(key, KEY_DOWN);
  ASSERT_TRUE(c.next_report(&key));
  EXPECT_EQ(key, KEY_END);  // keypad 1 in application mode: NumLock is off

  c.send("q");
  ASSERT_TRUE(c.next_report(&key));
  int status = c.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

void report_idle_cost() {
  if (!terminal_start()) _exit(98);
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  key_read();
  getrusage(RUSAGE_SELF, &after);
  auto us = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  report(static_cast<int>(us(after) - us(before)));
  terminal_stop();
}

TEST(TerminalKeyboard, WaitingForAKeyUsesNoCpu) {
  Child c;
  spawn(c, report_idle_cost);
  ASSERT_TRUE(c.wait_output(STARTED));
  for (int i = 0; i < 25; ++i) c.pump(20);  // half a second of nothing
  c.send("\x1b");                            // and a lone Esc's wait on top
  int cpu_us = 0;
  ASSERT_TRUE(c.next_report(&cpu_us));
  EXPECT_LT(cpu_us, 50000);
}

void draw_then_wait() {
  if (!terminal_start()) _exit(98);
  for (int i = 0; i < 80 * 25 - 1; ++i) con_print("K");
  key_read();
  terminal_stop();
}

// The cursor's colour and style as the terminal answered come back at the
// end; the answers give no keys. A late answer is swallowed and not used.
TEST(TerminalQuestions, AnswersGiveTheCursorBackAsTheTerminalHadIt) {
  const std::string answers = "\x1b]12;rgb:1111/2222/3333\x1b\\\x1bP1$r4 q\x1b\\";
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "late" : "in time");
    Child c;
    spawn(c, report_every_key);
    ASSERT_TRUE(c.wait_output(STARTED));
    if (late) usleep(300000);
    c.send(answers + "a");
    int key = 0;
    ASSERT_TRUE(c.next_report(&key));
    EXPECT_EQ(key, 0x1E61);
    c.send("q");
    ASSERT_TRUE(c.next_report(&key));
    int status = c.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ends_with(c.output, late ? RESTORED : terminal_given_back(4, cursor_colour_back("rgb:1111/2222/3333"))))
        << c.output.substr(c.output.size() - 40);
  }
}

// A terminal smaller than 80x25 is asked once to grow. One that does gets
// its old size back at the end; one that does not shows the notice at once.
TEST(TerminalResize, ASmallTerminalIsAskedToGrowAndGivenItsSizeBack) {
  for (bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "grows" : "stays");
    Child c;
    spawn(c, draw_then_wait, winsize{24, 80, 0, 0});
    ASSERT_TRUE(c.wait_output("\x1b[8;25;80t"));
    if (grows) {
      winsize enough{25, 80, 0, 0};
      ioctl(c.master, TIOCSWINSZ, &enough);
    }
    ASSERT_TRUE(c.wait_output(grows ? std::string(80, 'K') : "80 x 25"));
    if (!grows) {  // enlarged by hand later: that size stays
      winsize enough{25, 80, 0, 0};
      ioctl(c.master, TIOCSWINSZ, &enough);
      ASSERT_TRUE(c.wait_output(std::string(80, 'K')));
    }
    c.send("x");
    int status = c.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ends_with(c.output, grows ? terminal_given_back(0, "", "\x1b[8;24;80t") : RESTORED))
        << c.output.substr(c.output.size() - 40);
    EXPECT_EQ(c.output.find("\x1b[8;"), c.output.rfind(grows ? "\x1b[8;25;80t" : "\x1b[8;"));  // asked once
  }
}

TEST(TerminalResize, TooSmallShowsOneLineAndEnlargingRepaints) {
  Child c;
  spawn(c, draw_then_wait);
  ASSERT_TRUE(c.wait_output(std::string(80, 'K')));
  c.settle();
  size_t mark = c.output.size();
  winsize small{20, 60, 0, 0};
  ioctl(c.master, TIOCSWINSZ, &small);
  ASSERT_TRUE(c.wait_output("80 x 25", mark));
  EXPECT_EQ(c.output.find('K', mark), std::string::npos);

  mark = c.output.size();
  winsize enough{25, 80, 0, 0};
  ioctl(c.master, TIOCSWINSZ, &enough);
  ASSERT_TRUE(c.wait_output(std::string(80, 'K'), mark));
  c.send("x");
  int status = c.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

const char* tone_term = "";
void draw_then_beep() {
  setenv("TERM", tone_term, 1);
  if (!terminal_start()) _exit(98);
  con_print("before the tone");
  tone_on(1000);
  delay_ms(50);
  tone_off();
  terminal_stop();
}

struct ToneCase {
  const char* term;
  const char* bell;         // what the tone writes
  std::string restore_end;  // the last bytes at exit
  bool kitty;
};
void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.term; }

class TerminalTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(TerminalTone, BellAfterTheScreenIsDrawn) {
  const ToneCase& t = GetParam();
  tone_term = t.term;
  Child c;
  spawn(c, draw_then_beep);
  int status = c.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  size_t drawn = c.output.find("before the tone");
  size_t bell = c.output.find(t.bell);
  ASSERT_NE(drawn, std::string::npos);
  ASSERT_NE(bell, std::string::npos) << t.term;
  EXPECT_LT(drawn, bell);
  EXPECT_EQ(c.output.find("\x1b[>13u") != std::string::npos, t.kitty) << t.term;
  EXPECT_TRUE(ends_with(c.output, t.restore_end)) << t.term;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalTone,
                         ::testing::Values(ToneCase{"xterm-256color", "\a", terminal_given_back(), true},
                                           ToneCase{"linux", "\x1b[10;1000]\x1b[11;50]\a", "\x1b[?25h\x1b[10]\x1b[11]", false}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                           return std::string(info.param.kitty ? "xterm" : "LinuxConsole");
                         });

}  // namespace

namespace {

// The Linux console shapes its cursor with its own sequences, and gets its
// default shape back however the program ends.
const std::string LINUX_RESTORED = "\x1b[0m\x1b[?1049l\x1b>\x1b[?0c\x1b[?25h\x1b[10]\x1b[11]";

// How the program ends once the three shapes are shown.
struct ConsoleExit {
  const char* name;
  int signal_number;  // 0: the program stops itself
  bool raised;        // a fault in the program, else a signal from outside
};
void PrintTo(const ConsoleExit& e, std::ostream* os) { *os << e.name; }
ConsoleExit console_exit{};

void shape_the_cursor_on_the_console() {
  setenv("TERM", "linux", 1);
  if (!terminal_start()) _exit(98);
  for (int shape : {0, 1, 2}) {
    con_cursor(shape);
    key_read();
  }
  if (console_exit.raised) raise(console_exit.signal_number);
  if (console_exit.signal_number != 0)
    for (;;) key_read();
  terminal_stop();
}

class ConsoleCursor : public ::testing::TestWithParam<ConsoleExit> {};

TEST_P(ConsoleCursor, OwnSequencesAndItsDefaultShapeAtEveryExit) {
  console_exit = GetParam();
  Child c;
  spawn(c, shape_the_cursor_on_the_console);
  ASSERT_TRUE(c.wait_output("\x1b[?1c"));
  c.send("a");
  ASSERT_TRUE(c.wait_output("\x1b[?6c"));
  c.send("b");
  ASSERT_TRUE(c.wait_output("\x1b[?2c"));
  c.send("c");
  if (console_exit.signal_number != 0 && !console_exit.raised) {
    c.pump(50);
    kill(c.pid, console_exit.signal_number);
  }
  int status = c.finish();
  ASSERT_NE(status, -1);
  if (console_exit.signal_number != 0) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == console_exit.signal_number) << status;
  }
  EXPECT_TRUE(ends_with(c.output, LINUX_RESTORED)) << c.output.substr(c.output.size() > 60 ? c.output.size() - 60 : 0);
  EXPECT_EQ(c.output.find(" q"), std::string::npos);  // DECSCUSR is not the console's
  EXPECT_EQ(c.output.find("\x1b[>13u"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Exits, ConsoleCursor,
                         ::testing::Values(ConsoleExit{"Stop", 0, false}, ConsoleExit{"SIGTERM", SIGTERM, false},
                                           ConsoleExit{"SIGHUP", SIGHUP, false}, ConsoleExit{"SIGSEGV", SIGSEGV, true}),
                         [](const ::testing::TestParamInfo<ConsoleExit>& info) { return std::string(info.param.name); });

}  // namespace
