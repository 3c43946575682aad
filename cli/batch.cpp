#include "cli/batch.h"

#include "cli/cli.h"
#include "cli/settings_files.h"

int command_batch(const CommandLine&) { return say("not yet"), EXIT_FAILED; }
