#include "link/command_signals.h"

#include <algorithm>

#include "platform/command_mode.h"

CancelCause command_signal_check(void* context) {
  LinkSignals& signals = static_cast<Link*>(context)->signals;
  int count = command_signal_count();
  if (count != signals.taken && !(signals.holding && count == 1)) {
    signals.taken = count;
    return CancelCause::signal;
  }
  return operator_take_ctrl_b() ? CancelCause::operator_key : CancelCause::none;
}

InterruptHold::InterruptHold(Link& link, bool hold) : link_(link), held_(hold) {
  if (!held_) return;
  command_hold_interrupt(true);
  link_.signals.holding = true;
}

InterruptHold::~InterruptHold() {
  if (!held_) return;
  command_hold_interrupt(false);
  link_.signals.holding = false;
  // A first signal that came meanwhile has let this write finish: what the
  // link does next (F6) is not broken off by it.
  link_.signals.taken = std::max(link_.signals.taken, std::min(command_signal_count(), 1));
}
