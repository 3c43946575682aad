// The settings screens run in the terminal on standard input and output.
#include "platform/session.h"

#include <unistd.h>

#include "platform/terminal/terminal.h"

namespace {
constexpr char NO_TERMINAL[] = "kpap: standard input and output must be a terminal\n";
}  // namespace

const char* screens_start() {
  if (const char* refusal = terminal_refusal()) return refusal;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !terminal_start()) return NO_TERMINAL;
  return nullptr;
}

void screens_stop() { terminal_stop(); }

void screens_ascii_only() { terminal_ascii_only(); }
