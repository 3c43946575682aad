// Who this program is and whether another one still runs: what a record
// claimed by a process needs to tell a live claim from a stale one.
#pragma once

#include <string>

// This machine's name ("bench-3"); "localhost" when the system gives none.
std::string host_name();
long process_id();
// Whether a process of this id runs on this machine (one of another user counts).
bool process_running(long pid);
