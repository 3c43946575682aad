// The gtest fixture of tests that run the program on the virtual platform.
#pragma once

#include <gtest/gtest.h>

#include "platform/virtual/virtual_platform.h"
#include "tests/support/program_state.h"

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { end_program_state(); }
};
