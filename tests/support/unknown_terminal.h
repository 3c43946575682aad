// A child's terminal known only by its TERM: the variables of the terminal
// the tests themselves run in are cleared, so that what kpap asks and gives
// back does not depend on where the suite is run.
#pragma once

#include <cstdlib>

#include "platform/terminal/terminal_traits.h"

inline void forget_terminal_identity() {
  for (const char* name : TERMINAL_IDENTITY_VARIABLES) unsetenv(name);
}
