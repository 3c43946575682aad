// A run of a program without a terminal: standard input from a file, standard
// output and standard error captured.
#pragma once

#include <string>
#include <vector>

#include "drive/terminal_run/terminal_run.h"

struct PlainRun {
  int status = -1;  // from waitpid
  std::string out;
  std::string err;
};

// Waits up to timeout_ms for output on either pipe, then appends what each has
// to its sink; a pipe at its end is closed and its descriptor set to -1.
// False if nothing came in time.
bool read_pipes(int (&fds)[2], std::string* const (&sinks)[2], int timeout_ms);

// KPAP_COM1 and KPAP_COM2 name paths that do not exist unless env says otherwise.
PlainRun run_plain(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& stdin_path = "/dev/null", const Environment& env = {});
