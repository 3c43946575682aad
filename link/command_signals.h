// A command's signals (platform/command_mode.h) as each link takes them: one
// signal ends the waits of every link, once each, except a link inside a bank
// write, which the first signal lets finish with its read-back.
#pragma once

#include "link/link.h"

// The cancel check of a command's link (CancelToken::Check, context the Link):
// a signal the link has not taken yet cancels it, the first one not while the
// link holds the interrupt; so does a Ctrl-B typed on the operator's terminal
// while its keys are taken (operator_take_ctrl_b).
CancelCause command_signal_check(void* link);

// Held by a link around its bank write and read-back; does nothing unless hold.
class InterruptHold {
 public:
  InterruptHold(Link& link, bool hold);
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
  Link& link_;
  bool held_;
};
