/*
 * Sets environment variables through the Windows C runtime.
 */
#include <cstdlib>

#include "tests/support/environment.h"

// An empty value removes the variable.
void set_environment(const char* name, const char* value) { _putenv_s(name, value); }

void keep_no_service_log() { set_environment("KPAP_LOG", "NUL"); }
