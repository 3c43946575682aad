// The commands that reach a pager: read, service on|off, write, esid; and
// the pager as one side of a diff. Each runs the operations the screens run.
#pragma once

#include "cli/command_line.h"
#include "operations/operations.h"
#include "settings/pager_settings.h"

int command_read(const CommandLine& line);
int command_service(const CommandLine& line);
int command_write(const CommandLine& line);
int command_esid(const CommandLine& line);

// The pager of line's port read onto the start-up record, as kpap read does;
// false after saying why not, with the result of the operation that failed.
bool read_pager_for_diff(const CommandLine& line, PagerSettings& record, OperationResult& result);
