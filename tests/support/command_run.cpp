/*
 * Runs one command inside the test process and hands back its status and captured output.
 */
#include "tests/support/command_run.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cli/cli.h"

CommandRun kpap(std::vector<std::string> words) {
  std::vector<char*> argv;
  // The pointers lead into words, this function's own copy, so they hold throughout the call.
  for (std::string& w : words) argv.push_back(w.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = run_command_line(static_cast<int>(argv.size()), argv.data(), "(short usage)\n");
  std::fflush(stdout);
  CommandRun r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return r;
}
