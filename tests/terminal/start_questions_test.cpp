// The terminal's answers about its cursor, taken only in their plain forms:
// what is sent back at the end must never carry a control of its own.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/start_questions.h"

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

}  // namespace
