// A programming bench: kpap batch with --auto, or with several stations
// (one -p each). Rows go in plan order to whichever station is ready first,
// each claimed in the service log before it starts, so that two benches on
// one plan and one log never take the same row.
#pragma once

#include <cstddef>
#include <vector>

#include "cli/command_line.h"
#include "fleet/plan.h"
#include "service_log/log_store.h"
#include "settings/pager_settings.h"

// rows: the plan's rows to program (those --resume found done left out).
// base: the template's settings, or the start-up defaults without one.
// log: the service log the run began on (nullptr: none is kept).
int run_bench(const CommandLine& line, const Plan& plan, const PagerSettings& base, bool with_template,
              const std::vector<size_t>& rows, ServiceLog* log);
