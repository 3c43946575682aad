/*
 * Sets a variable of the process's environment through the Windows C runtime, where an empty value
 * removes it.
 */
#include <cstdlib>

#include "tests/support/environment.h"

void set_environment(const char* name, const char* value) { _putenv_s(name, value); }
