// What a test or bench child process does between fork and exec.
#pragma once

#include <string>
#include <vector>

#include "drive/terminal_run/terminal_run.h"

// TERM=xterm-256color, LC_ALL=C.UTF-8, KPAP_COM1 and KPAP_COM2 as given, then env on top.
void set_program_environment(const std::string& com1, const std::string& com2, const Environment& env);
// Runs binary with args in place of this process; exit status 127 if it cannot.
[[noreturn]] void exec_program(const std::string& binary, const std::vector<std::string>& args);
