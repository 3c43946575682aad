/*
 * Sets variables through POSIX setenv, replacing a value already there.
 */
#include <cstdlib>

#include "tests/support/environment.h"

void set_environment(const char* name, const char* value) { setenv(name, value, 1); }
