// Setting the program's environment from a test, on every system.
#pragma once

// name=value for the rest of the run. Windows keeps no empty variable: there
// an empty value removes the name.
void set_environment(const char* name, const char* value);
// KPAP_LOG set so that no log is kept (empty on POSIX, NUL on Windows): no
// test writes into the user's own service log.
void keep_no_service_log();
