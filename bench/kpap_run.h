// kpap on a pseudo-terminal as the bench runs it.
#pragma once

#include <string>

#include "drive/terminal_run/terminal_keys.h"
#include "drive/terminal_run/terminal_run.h"

// kpap past its banner on its first page and quiet, COM1 on com1 (empty: a
// path that does not exist), env on top.
inline bool kpap_quiet(TerminalRun& run, const std::string& binary, const std::string& com1,
                       Environment env = {}) {
  if (!com1.empty()) env.push_back({"KPAP_COM1", com1});
  if (!kpap_ready(run, binary, env)) return false;
  run_settle(run);
  return true;
}
