// The watcher of a link that a front end installs in it: the screens show
// progress and outcomes in their message area, the command line on stderr.
// The link itself never draws, beeps or waits for a key.
#pragma once

#include "link/result_code.h"

class Link;

class LinkObserver {
 public:
  virtual ~LinkObserver() = default;
  // A step begins ("Reading options: Bank n"); bank is 0 where the text has none.
  virtual void progress(ProgressCode code, int bank) = 0;
  // What an operation has to tell the operator, reported while the operation
  // still holds the line (the keep-alive stays silent until it returns). reason
  // names the device and its fault for a serial error, else "".
  virtual void outcome(ResultCode code, const char* reason) = 0;
  // The contact is still trying, seconds after it began (told at each new attempt).
  virtual void waited(int /*seconds*/) {}
};

// For the link and the operations: tell the link's observer, if any.
void report_progress(Link& link, ProgressCode code, int bank = 0);
void report_outcome(Link& link, ResultCode code);  // with the serial fault's reason for serial_error
void report_outcome(Link& link, ResultCode code, const char* reason);
void report_waited(Link& link, int seconds);
