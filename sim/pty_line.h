// The pager's end of a serial line: a pseudo-terminal pair whose slave is the
// programmer's COM port. The slave stays open here so that the line survives
// the programmer closing and reopening it.
#pragma once

#include <string>

struct PtyLine {
  int master = -1;   // the pager's side, non-blocking
  int slave = -1;
  std::string path;  // the slave's path, for KPAP_COM1 or a --link

  PtyLine() = default;
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;
  ~PtyLine();
};

// A new line, raw at 9600 bit/s before anyone writes (so that nothing the
// pager sends is echoed back). False with errno set when it cannot be made.
bool pty_line_open(PtyLine& line);
