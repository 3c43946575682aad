// Settings files named on the command line: paths taken as given (no
// extension added, no other case looked for), a failure said on stderr with
// the screens' message and the file system's reason.
#pragma once

#include <string>

#include "operations/operations.h"
#include "settings/pager_settings.h"

// Replaces record with the file's settings; false (record as it was) after
// saying why not.
bool load_settings_file(const std::string& path, PagerSettings& record);
// The same, with the failure's result and the text said, for --json.
bool load_settings_file(const std::string& path, PagerSettings& record, OperationResult& failure, std::string& text);
// Replaces the file atomically; false (the file as it was) after saying why not.
// Saved while a signal asked the command to end, it says so ("saved;
// interrupted after the save"); the caller then ends with the signal's status.
bool save_settings_file(const std::string& path, const PagerSettings& record);

// "kpap: text" on standard error.
void say(const std::string& text);
