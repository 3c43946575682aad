// The settings screens run in the terminal on standard input and output.
#include "platform/session.h"

#include <cstdio>
#include <unistd.h>

#include "platform/terminal/terminal.h"

bool screens_start(char* reason, size_t reason_size) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && terminal_start()) return true;
  std::snprintf(reason, reason_size, "standard input and output must be a terminal");
  return false;
}

void screens_stop() { terminal_stop(); }
