// Program state as at start-up, on a fresh virtual platform.
#pragma once

#include <gtest/gtest.h>

#include "platform/virtual/virtual_platform.h"

// Blank virtual platform (no keys, clock 0, no peers), the start-up settings
// record, both pages on their first field and the link flags at their start values.
void reset_program_state();

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { virt_reset(); }
};
