#include "cli/pager_commands.h"

#include "cli/cli.h"
#include "cli/settings_files.h"

int command_read(const CommandLine&) { return say("not yet"), EXIT_FAILED; }
int command_service(const CommandLine&) { return say("not yet"), EXIT_FAILED; }
int command_write(const CommandLine&) { return say("not yet"), EXIT_FAILED; }
int command_esid(const CommandLine&) { return say("not yet"), EXIT_FAILED; }
bool read_pager_for_diff(const CommandLine&, PagerSettings&) { return say("not yet"), false; }
