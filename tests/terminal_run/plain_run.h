// A run of a program without a terminal: standard input from a file, standard
// output and standard error captured.
#pragma once

#include <string>
#include <vector>

#include "tests/terminal_run/terminal_run.h"

struct PlainRun {
  int status = -1;  // from waitpid
  std::string out;
  std::string err;
};

// KPAP_COM1 and KPAP_COM2 name paths that do not exist unless env says otherwise.
PlainRun run_plain(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& stdin_path = "/dev/null", const Environment& env = {});
