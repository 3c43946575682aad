// The message area of the settings screens (rows 19 to 21): progress texts,
// and result messages that beep and wait for a key.
#pragma once

#include "operations/session.h"

void show_progress(ProgressCode code, int bank);
// The message of code, a "%s" in it replaced by name; a reason (the device or
// file and what went wrong) goes on row 19 above it. Beeps, then waits for a key.
void show_result(ResultCode code, const char* name, const char* reason = "");

// What the screens install as the link's observer: progress and outcomes in the message area.
LinkObserver& screen_messages();
