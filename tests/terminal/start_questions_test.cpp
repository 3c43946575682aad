// The terminal's answers about its cursor, taken only in their plain forms:
// what is sent back at the end must never carry a control of its own.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/start_questions.h"
#include "platform/terminal/terminal_kind.h"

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
    questions_ask(0, default_cursor_style(c.term));
    char out[64];
    std::string restored(out, questions_restore(out));
    EXPECT_EQ(restored.substr(0, 5), c.style) << (c.term ? c.term : "unset");
  }
  // An answer in time wins over the default.
  questions_ask(0, default_cursor_style("rxvt-unicode"));
  const std::string answer = "\x1bP1$r4 q\x1b\\";
  questions_answer(bytes_of(answer), size_of(answer), 10);
  char out[64];
  EXPECT_EQ(std::string(out, questions_restore(out)).substr(0, 5), "\x1b[4 q");
}

}  // namespace
