// kpap batch: one pager programmed per row of a plan.
#pragma once

#include "cli/command_line.h"

int command_batch(const CommandLine& line);
