/*
 * Uses setenv with overwriting, so an empty value stays defined.
 */
#include <cstdlib>

#include "tests/support/environment.h"

void set_environment(const char* name, const char* value) { setenv(name, value, 1); }

void keep_no_service_log() { set_environment("KPAP_LOG", ""); }
