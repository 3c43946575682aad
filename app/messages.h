// The message area of the settings screens (rows 19 to 21): progress texts,
// and result messages that beep and wait for a key.
#pragma once

#include "operations/session.h"

// The columns of a row of the message area that a message may fill.
constexpr int MESSAGE_COLUMNS = 76;

// name as it fits in room columns: whole, or "..." and its end.
void fit_name(const char* name, int room, char out[MESSAGE_COLUMNS + 1]);

void show_progress(ProgressCode code, int bank);
// The message of code, a "%s" in it replaced by name (its beginning cut where
// the message would not fit its row); a reason (the device or
// file and what went wrong) goes on row 19 above it. Beeps, then waits for a key.
void show_result(ResultCode code, const char* name, const char* reason = "");

// What the screens install as the link's observer: progress and outcomes in the message area.
LinkObserver& screen_messages();
