// The operator's lines through a Windows pipe: what comes later is waited
// for, the last line needs no line end, and the writer closing its end is
// the end of the input.
#include <gtest/gtest.h>

#include <thread>

#include "platform/command_mode.h"
#include "platform/windows/windows_io.h"

namespace {

TEST(WindowsOperatorLines, APipeGivesEachLineThenEnds) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, read_end);
  command_mode_start();
  std::thread writer([write_end] {
    Sleep(200);  // nothing in the pipe yet when the first line is asked for
    DWORD n = 0;
    WriteFile(write_end, "\r\nsecond\r\nlast", 14, &n, nullptr);
    CloseHandle(write_end);
  });
  std::string line = "?";
  EXPECT_TRUE(operator_read_line(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(operator_read_line(line));
  EXPECT_EQ(line, "second");
  EXPECT_TRUE(operator_read_line(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(operator_read_line(line));
  writer.join();
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(read_end);
}

}  // namespace
