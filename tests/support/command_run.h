// A command of the command line run in this process, its standard output and
// standard error captured.
#pragma once

#include <string>
#include <vector>

struct CommandRun {
  int status;
  std::string out, err;
};

// words as argv after the program's name: {"show", "x.cfg", "--json"}.
CommandRun kpap(std::vector<std::string> words);
