// Whether a batch run of this machine still runs, from its id alone
// ("START_MS-PID-STARTED", or "START_MS-PID" as older kpaps wrote it): its
// process is there, runs the same program as this one, and (where the id
// says when it started) is the same process, not a later one given its pid.
#pragma once

#include <string>

// This process's run id, made when a batch run begins.
std::string run_id_now();
bool run_alive_here(const std::string& run);
