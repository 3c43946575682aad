// The commands on settings files: show, set, diff.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "operations/field_text.h"
#include "settings/pager_settings.h"

int command_show(const CommandLine& line);
int command_set(const CommandLine& line);
int command_diff(const CommandLine& line);

// Applies FIELD=VALUE assignments to record by the editors' rules. False
// after naming the field, the value and the rule of the first one refused
// (record then partly changed: callers work on a copy).
bool apply_assignments(PagerSettings& record, const std::vector<std::string>& assignments);

// One warning on standard error for each field whose value is none the
// editors make (a crafted or damaged file); the record is kept as it is.
void warn_out_of_range(const PagerSettings& record);
