// A programming bench: kpap batch with --auto, or with several stations
// (one -p each), on the fleet's bench (fleet/bench.h), with the board and the
// lines this front end shows.
#pragma once

#include <cstddef>
#include <vector>

#include "cli/command_line.h"
#include "fleet/row_routine.h"
#include "service_log/log_store.h"

// rows: the plan's rows to program (those --resume found done left out);
// rules: the plan, the template and the rows the log holds as done;
// log: the service log the run began on (nullptr: none is kept).
int run_bench(const CommandLine& line, const RunRules& rules, const std::vector<size_t>& rows, ServiceLog* log);
