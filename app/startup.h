#pragma once

#include "app/screens.h"

// The screens' state at start, as kpap_run and the tests make it: the
// default record, both pages at their first field, and the session on COM1
// with the message area as its observer and Ctrl-B (a key that comes while
// the link waits) as its cancel. screens_end stops the session.
void screens_begin(Screens& screens);
void screens_end(Screens& screens);

// The whole run on an already started platform: start-up, banner, key loop,
// shutdown. Returns the exit status (0).
int kpap_run();
