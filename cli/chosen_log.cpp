#include "cli/chosen_log.h"

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/settings_files.h"
#include "service_log/database_log.h"
#include "service_log/log_uri.h"

namespace {

// Whether the command reaches a pager or the log itself, and so needs its log.
bool logs(const CommandLine& line) {
  switch (line.command) {
    case Command::read:
    case Command::service:
    case Command::write:
    case Command::esid:
    case Command::batch:
    case Command::log:
    case Command::status: return true;
    case Command::diff: return line.operands.size() == 2 && (line.operands[0] == "pager" || line.operands[1] == "pager");
    default: return false;
  }
}

}  // namespace

int open_chosen_log(CommandLine& line) {
  if (!logs(line)) return -1;
  std::string where = service_log_where(line.log);
  if (!log_is_database_uri(where)) return -1;
  std::string shown = log_uri_masked(where);
  if (!database_logs_built()) {
    say("service log " + shown + ": " + database_logs_absent());
    return EXIT_USAGE;
  }
  std::string notice, reason;
  line.log.database = open_database_log(where, notice, reason);
  if (!line.log.database) {
    say("service log " + shown + ": " + reason);
    return EXIT_FAILED;
  }
  if (!notice.empty()) say("service log " + shown + ": " + notice);
  return -1;
}
