// What kpap asks of each kind of terminal at start and gives back at the
// end, byte for byte over a pseudo-terminal of 80 x 24 (many a terminal's
// first size). The test answers as the terminal would, or not at all, and
// grows the window when asked where the terminal's window follows the request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/wait.h>

#include "platform/terminal/start_questions.h"
#include "tests/e2e/harness.h"
#include "tests/support/terminal_given_back.h"

namespace {

const std::string QUESTIONS = "\x1b]12;?\x1b\\\x1bP$q q\x1b\\\x1b[c";
const std::string GREY = "\x1b]12;#AAAAAA\x1b\\";
const std::string GROW = "\x1b[8;25;80t";
const std::string SIZE_BACK = "\x1b[8;24;80t";
const std::string DEVICE = "\x1b[?64;1;22c";
const std::string COLOUR = "\x1b]12;rgb:1111/2222/3333\x1b\\";
const std::string STYLE_4 = "\x1bP1$r4 q\x1b\\";

struct Profile {
  const char* name;
  Environment env;          // TERM and the terminal's own variables
  std::string answers;      // what the terminal sends back on the questions
  int answer_after_ms;      // how long it takes
  bool grow_asked;          // the window is asked to grow
  bool grey;                // the PC's grey cursor is set
  int style_back;           // the cursor style given back
  std::string colour_back;  // the cursor colour given back
  bool window_follows = true;  // the window grows when asked
};
void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads what the program writes for ms milliseconds.
void pump_for(TerminalRun& run, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) run_pump(run, 10);
}

// kpap started on a terminal of 80 x 24 that answers as profile says, up to
// the banner (or the notice where the window is not asked to grow).
void start_on(TerminalRun& run, const Profile& p, size_t* answered_at) {
  run.start_rows = 24;
  run.emulator_answers = false;
  ASSERT_TRUE(run_start(run, KPAP_BINARY, {}, p.env));
  ASSERT_TRUE(run_wait(run, [&] { return run.output.find(QUESTIONS) != std::string::npos; }));
  pump_for(run, p.answer_after_ms);
  *answered_at = run.output.size();
  if (!p.answers.empty()) run_send(run, p.answers);
  bool grows = p.grow_asked && p.window_follows;
  if (p.grow_asked) {
    ASSERT_TRUE(run_wait(run, [&] { return run.output.find(GROW) != std::string::npos; }));
  }
  if (grows) {
    run_resize(run, 80, 25);
    ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  } else {
    ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 1, 1, 10) == "kpap needs"; })) << run_row(run, 1);
  }
}

class TerminalExchange : public ::testing::TestWithParam<Profile> {};

TEST_P(TerminalExchange, AsksOnlyWhatItGivesBack) {
  const Profile& p = GetParam();
  TerminalRun run;
  size_t answered_at = 0;
  ASSERT_NO_FATAL_FAILURE(start_on(run, p, &answered_at));
  run_settle(run);
  // No answer was taken as a key: the banner (or the notice) waits still.
  EXPECT_EQ(run_beeps(run), 0);
  bool grown = p.grow_asked && p.window_follows;
  if (grown) {
    EXPECT_EQ(run_text(run, 27, 18, 28), "Press any key to continue...");
    run_type(run, "x");
    ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  }
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;

  const std::string& out = run.output;
  size_t grey = out.find(GREY);
  EXPECT_EQ(grey != std::string::npos, p.grey);
  if (grey != std::string::npos) {
    EXPECT_GE(grey, answered_at) << "the grey set before the answer was awaited";
  }
  EXPECT_EQ(out.find(GROW) != std::string::npos, p.grow_asked);
  // Colours off and the kitty keyboard popped, the size back while still on
  // the alternate screen, then the shell's screen and the cursor.
  const std::string back = terminal_given_back(p.style_back, p.colour_back, grown ? SIZE_BACK : "");
  EXPECT_TRUE(ends_with(out, back)) << "last bytes: " << out.substr(out.size() > 70 ? out.size() - 70 : 0);
  if (p.colour_back != CURSOR_COLOUR_RESET) {
    EXPECT_EQ(out.find(CURSOR_COLOUR_RESET), std::string::npos);
  }
}

const Environment XTERM = {{"TERM", "xterm-256color"}};

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalExchange,
    ::testing::Values(
        Profile{"AnswersTheColour", XTERM, COLOUR + STYLE_4 + DEVICE, 0, true, true, 4, COLOUR},
        // Later than the wait: swallowed, and nothing set that is not given back.
        Profile{"AnswersLate", XTERM, COLOUR + STYLE_4 + DEVICE, ANSWER_WAIT_MS + 100, true, false, 0, ""},
        // The grey of a run that ended without giving the terminal back is not its colour.
        Profile{"AnswersWithTheGrey", XTERM, "\x1b]12;rgb:aaaa/aaaa/aaaa\x07" + DEVICE, 0, true, true, 0,
                CURSOR_COLOUR_RESET},
        Profile{"AnswersNothing", XTERM, "", 0, true, false, 0, ""},
        Profile{"AnswersOnlyTheDeviceAttributes", XTERM, DEVICE, 0, true, false, 0, ""},
        // Known to take the colour: the grey, then its default back. Its
        // window does not follow a grow request: the notice instead.
        Profile{"Konsole", {{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "221202"}}, DEVICE, 0, false, true, 0,
                CURSOR_COLOUR_RESET},
        Profile{"Vte", {{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}}, "\x1bP1$r2 q\x1b\\" + DEVICE, 0, true,
                true, 2, CURSOR_COLOUR_RESET},
        // Answers within the wait, after a while: its colour, not the grey, comes back.
        Profile{"AlacrittyAnswersAfterAWhile", {{"TERM", "alacritty"}, {"ALACRITTY_SOCKET", "/nonexistent/socket"}},
                COLOUR + DEVICE, 60, true, true, 0, COLOUR},
        // Takes the grey (its black cursor would vanish on black cells) but
        // knows no way back to its own: none is sent. Its default style is
        // the steady block.
        Profile{"Urxvt", {{"TERM", "rxvt-unicode-256color"}}, "", 0, true, true, 2, ""},
        Profile{"Mlterm", {{"TERM", "xterm"}, {"MLTERM", "3.9.3"}}, DEVICE, 0, true, false, 0, ""},
        // Started from an xterm: the variable it inherited does not make it one.
        Profile{"MltermFromXterm", {{"TERM", "xterm"}, {"MLTERM", "3.9.3"}, {"XTERM_VERSION", "XTerm(379)"}}, DEVICE, 0,
                true, false, 0, ""},
        // Ignores the grow request: the notice, left with Esc, and no size sent back.
        Profile{"IgnoresTheGrowRequest", XTERM, DEVICE, 0, true, false, 0, "", false}),
    [](const ::testing::TestParamInfo<Profile>& info) { return std::string(info.param.name); });

// A window the user enlarges after it grew on request keeps the user's size:
// nothing is sent back.
TEST(TerminalExchange, AUsersResizeIsKept) {
  const Profile vte{"Vte", {{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}}, DEVICE, 0, true, true, 0, ""};
  TerminalRun run;
  size_t answered_at = 0;
  ASSERT_NO_FATAL_FAILURE(start_on(run, vte, &answered_at));
  run_type(run, "x");
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  run_resize(run, 102, 32);
  // The screen sits on black, beyond its right edge and below it.
  ASSERT_TRUE(run_wait(run, [&] { return run_attr(run, 81, 1) == 0 && run_attr(run, 102, 32) == 0; }))
      << run_attr(run, 81, 1) << " " << run_attr(run, 102, 32);
  run_settle(run);
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(ends_with(run.output, terminal_given_back(0, CURSOR_COLOUR_RESET))) << run.output.substr(run.output.size() - 70);
  EXPECT_EQ(run.output.find("\x1b[8;24;80t"), std::string::npos);
}

}  // namespace
