// Who this program is and whether another one still runs: what a record
// claimed by a process needs to tell a live claim from a stale one.
#pragma once

#include <cstdint>
#include <string>

// The program's arguments in UTF-8 (on Windows made from the command line's
// UTF-16, whatever the system's code page): argv then points at them.
void program_arguments(int argc, char**& argv);
// The environment variable's value in UTF-8, nullptr when it is not set.
const char* environment_value(const char* name);

// This machine's name ("bench-3"); "localhost" when the system gives none.
std::string host_name();
long process_id();
// Whether a process of this id runs on this machine (one of another user
// counts; one that has ended and waits for its parent does not).
bool process_running(long pid);
// A stamp of when the process of this id started (equal stamps: the same
// process, while the machine runs) and the name of its program; false when
// the system does not tell (the process gone, or hidden).
bool process_identity(long pid, uint64_t& started, std::string& program);
