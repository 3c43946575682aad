// The serial line as a pseudo-terminal: the program under test opens the
// slave as its COM port, the bench plays the pager on the master.
#pragma once

#include <string>

struct SerialLine {
  int master = -1;
  int slave = -1;    // held open so the line survives the program closing and reopening it
  std::string path;  // the slave, for KPAP_COM1

  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine();
};

// A new line, raw at 9600 bit/s, the master non-blocking.
bool line_open(SerialLine& line);
