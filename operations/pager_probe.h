// Probing an idle line for a pager being plugged in or pulled out: the I/O
// around link/pager_presence.h, on the session's link.
#pragma once

#include <cstdint>

#include "link/pager_presence.h"
#include "operations/operations.h"

// One step at now_ms: the port opened if it is not, the bytes that came
// handed to presence, an unanswered probe counted, the next SYN sent when
// due. Returns what changed; failure.code is serial_error (with the reason)
// when the port could not be opened or failed, else ok. The next step is due
// at presence.deadline_ms() or when a byte comes.
PagerPresence::Event operation_probe(Session& session, PagerPresence& presence, int64_t now_ms,
                                     OperationResult& failure);
