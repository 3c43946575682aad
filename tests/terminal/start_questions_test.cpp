// The terminal's answers about its cursor, taken only in their plain forms:
// what is sent back at the end must never carry a control of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/start_questions.h"
#include "platform/terminal/terminal_kind.h"
#include "platform/terminal/terminal_traits.h"

namespace {

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int size_of(const std::string& s) { return static_cast<int>(s.size()); }

TEST(StartQuestions, CursorColourAnswers) {
  const struct {
    std::string answer;
    const char* colour;  // nullptr: not taken
  } cases[] = {
      {"\x1b]12;rgb:ffff/0000/8080\x1b\\", "rgb:ffff/0000/8080"},
      {"\x1b]12;rgb:ff/00/80\x07", "rgb:ff/00/80"},
      {"\x1b]12;#AAAAAA\x1b\\", "#AAAAAA"},
      {"\x1b]12;?\x1b\\", nullptr},                       // our own question echoed
      {"\x1b]12;rgb:1/2/3;2;x\x1b\\", nullptr},           // not one colour
      {"\x1b]12;rgb:1/2/3\"$(x)\x1b\\", nullptr},         // characters no colour has
      {"\x1b]11;rgb:0000/0000/0000\x1b\\", nullptr},      // the background's colour
      {"\x1b]12;" + std::string(60, 'f') + "\x1b\\", nullptr},
      {"\x1b]12;\x1b\\", nullptr},
  };
  for (const auto& c : cases) {
    char colour[48] = "";
    bool taken = cursor_colour_answer(bytes_of(c.answer), size_of(c.answer), colour, sizeof colour);
    EXPECT_EQ(taken, c.colour != nullptr) << c.answer.substr(1);
    if (c.colour) {
      EXPECT_STREQ(colour, c.colour);
    }
  }
}

TEST(StartQuestions, CursorStyleAnswers) {
  const struct {
    std::string answer;
    int style;
  } cases[] = {
      {"\x1bP1$r2 q\x1b\\", 2}, {"\x1bP1$r0 q\x1b\\", 0}, {"\x1bP0$r6 q\x1b\\", 6},
      {"\x1bP0$r\x1b\\", -1},   {"\x1bP1$r7 q\x1b\\", -1}, {"\x1bP1$r2;1 q\x1b\\", -1},
      {"\x1bP1$r2 q", -1},      {"\x1bP1$r0m\x1b\\", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(cursor_style_answer(bytes_of(c.answer), size_of(c.answer)), c.style) << c.answer.substr(1);
}

// Without an answer the terminal's own default style comes back: DECSCUSR 0,
// but on rxvt (where 0 blinks) its steady block.
TEST(StartQuestions, WithoutAnAnswerTheTerminalsDefaultStyleComesBack) {
  const struct {
    const char* term;
    const char* style;
  } cases[] = {
      {"xterm-256color", "\x1b[0 q"}, {"rxvt-unicode", "\x1b[2 q"}, {"rxvt-unicode-256color", "\x1b[2 q"},
      {"tmux-256color", "\x1b[0 q"},  {nullptr, "\x1b[0 q"},
  };
  for (const auto& c : cases) {
    questions_ask(0, default_cursor_style(c.term), CursorColourSupport::if_answered);
    char out[64];
    std::string restored(out, questions_restore(out));
    EXPECT_EQ(restored.substr(0, 5), c.style) << (c.term ? c.term : "unset");
  }
  // An answer in time wins over the default.
  questions_ask(0, default_cursor_style("rxvt-unicode"), CursorColourSupport::if_answered);
  const std::string answer = "\x1bP1$r4 q\x1b\\";
  questions_answer(bytes_of(answer), size_of(answer), 10);
  char out[64];
  EXPECT_EQ(std::string(out, questions_restore(out)).substr(0, 5), "\x1b[4 q");
}

// The grey the program sets, in the forms terminals answer it, is not the
// terminal's own colour.
TEST(StartQuestions, OwnGreyInEveryFormTheTerminalWritesIt) {
  const struct {
    const char* colour;
    bool own;
  } cases[] = {
      {"#AAAAAA", true},           {"#aaaaaa", true},
      {"rgb:aaaa/aaaa/aaaa", true}, {"rgb:aa/aa/aa", true},
      {"rgb:a/a/a", true},          {"rgb:aa00/aa00/aa00", true},  // widened by shifting, not repeating
      {"#aaaaaaaaaaaa", true},      {"rgb:aaaa/aaaa/0000", false},
      {"#ffffff", false},           {"gray66", false},
      {"rgb:aaaa/aaaa", false},     {"#aaaaa", false},
      {"rgb:aaaaa/aaaaa/aaaaa", false}, {"rgb:aaaa/aaaa/aaaa/aaaa", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_cursor_colour(c.colour), c.own) << c.colour;
}

// What comes back of the cursor's colour: the colour answered, the
// terminal's default (OSC 112) only where it answered or is known to take
// it, nothing where the grey was never set.
TEST(StartQuestions, TheCursorColourGivenBack) {
  const std::string OWN = "\x1b]12;rgb:1111/2222/3333\x1b\\", GREY = "\x1b]12;rgb:aaaa/aaaa/aaaa\x07";
  const std::string DEVICE = "\x1b[?62;22c", RESET = "\x1b]112\x1b\\";
  const struct {
    const char* what;
    CursorColourSupport support;
    std::string answers;  // before the wait is over
    int64_t at_ms;        // when they came
    std::string colour_back;
  } cases[] = {
      {"silent, unknown", CursorColourSupport::if_answered, DEVICE, 10, ""},
      {"answers", CursorColourSupport::if_answered, OWN + DEVICE, 10, OWN},
      {"answers with the grey", CursorColourSupport::if_answered, GREY + DEVICE, 10, RESET},
      {"answers too late", CursorColourSupport::if_answered, OWN + DEVICE, ANSWER_WAIT_MS + 1, ""},
      {"silent, known", CursorColourSupport::settable, DEVICE, 10, RESET},
      {"answers, known", CursorColourSupport::settable, OWN + DEVICE, 10, OWN},
      {"answers too late, known", CursorColourSupport::settable, OWN, ANSWER_WAIT_MS + 1, RESET},
      {"silent, takes the colour only", CursorColourSupport::settable_only, DEVICE, 10, ""},
      {"answers with the grey, takes the colour only", CursorColourSupport::settable_only, GREY + DEVICE, 10, ""},
      {"answers, takes the colour only", CursorColourSupport::settable_only, OWN + DEVICE, 10, OWN},
      {"a colour after the device attributes", CursorColourSupport::if_answered, DEVICE + OWN, 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    questions_ask(0, 0, c.support);
    // Each answer as the decoder hands it over: one string at a time.
    for (size_t at = 0; at < c.answers.size();) {
      size_t end = c.answers.compare(at, 2, "\x1b[") == 0 ? c.answers.find('c', at) + 1
                                                         : c.answers.find_first_of("\x07\\", at + 2) + 1;
      questions_answer(bytes_of(c.answers.substr(at, end - at)), static_cast<int>(end - at), c.at_ms);
      at = end;
    }
    questions_settle();  // asked at 0: the wait is long over
    char out[64];
    EXPECT_EQ(std::string(out, questions_restore(out)), "\x1b[0 q\x1b[?25h" + c.colour_back);
  }
}

// The terminal told by the variables it sets: TERM first where only one
// terminal sets it, no variable trusted behind a multiplexer.
TEST(TerminalTraits, FromTheTerminalsOwnVariables) {
  using S = CursorColourSupport;
  const struct {
    std::vector<const char*> env;
    S colour;
    bool grows;
  } cases[] = {
      {{"TERM=xterm-256color"}, S::if_answered, true},
      {{"TERM=xterm-256color", "XTERM_VERSION=XTerm(379)"}, S::settable, true},
      {{"TERM=xterm-256color", "VTE_VERSION=7006"}, S::settable, true},
      {{"TERM=xterm-256color", "KONSOLE_VERSION=221202"}, S::settable, false},
      {{"TERM=xterm-kitty"}, S::settable, true},
      {{"TERM=xterm-256color", "KITTY_WINDOW_ID=1"}, S::settable, true},
      {{"TERM=alacritty"}, S::settable, true},
      {{"TERM=xterm-256color", "ALACRITTY_SOCKET=/tmp/a"}, S::settable, true},
      {{"TERM=foot"}, S::settable, true},
      {{"TERM=xterm-256color", "TERM_PROGRAM=WezTerm"}, S::settable, true},
      {{"TERM=xterm-256color", "TERM_PROGRAM=other"}, S::if_answered, true},
      {{"TERM=rxvt-unicode-256color"}, S::settable_only, true},
      {{"TERM=rxvt-unicode-256color", "KONSOLE_VERSION=221202"}, S::settable_only, true},  // started from konsole
      {{"TERM=xterm", "MLTERM=3.9.3"}, S::if_answered, true},
      {{"TERM=st-256color"}, S::if_answered, true},
      // Started from a terminal that takes OSC 112: its variables are inherited, not the terminal's.
      {{"TERM=xterm", "MLTERM=3.9.3", "XTERM_VERSION=XTerm(379)"}, S::if_answered, true},
      {{"TERM=st-256color", "VTE_VERSION=7006"}, S::if_answered, true},
      {{"TERM=st", "KITTY_WINDOW_ID=1"}, S::if_answered, true},
      {{"TERM=tmux-256color", "KONSOLE_VERSION=221202"}, S::if_answered, true},
      {{"TERM=xterm-256color", "TMUX=/tmp/tmux-0/default,1,0", "VTE_VERSION=7006"}, S::if_answered, true},
      {{"TERM=screen-256color", "VTE_VERSION=7006"}, S::if_answered, true},
      {{"TERM=xterm-256color", "VTE_VERSION="}, S::if_answered, true},
      {{"VTE_VERSION_X=1", "XVTE_VERSION=1"}, S::if_answered, true},
  };
  for (const auto& c : cases) {
    std::vector<const char*> env = c.env;
    env.push_back(nullptr);
    TerminalTraits traits = terminal_traits(env.data());
    EXPECT_EQ(traits.cursor_colour, c.colour) << c.env.back();
    EXPECT_EQ(traits.grows_window, c.grows) << c.env.back();
  }
}

}  // namespace
