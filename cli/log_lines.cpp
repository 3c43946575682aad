/*
 * Fills one LogReading from whichever back end the command line chose, then filters it by plan and
 * time. The database is given both limits with the query and a file is parsed whole, but the same
 * loop at the end decides for both which lines stay. The lines keep their order, which callers
 * rely on to find a row's latest result.
 */
#include "cli/log_lines.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/command_line.h"
#include "fleet/plan.h"
#include "cli/settings_files.h"
#include "service_log/database_log.h"
#include "service_log/log_store.h"
#include "service_log/log_time.h"
#include "service_log/service_log.h"

bool read_log(const CommandLine& line, const std::string& plan, int64_t since_ms, LogReading& reading,
              std::string& error) {
  reading = {};
  if (line.log.database) {
    std::vector<LogRecord> lines;
    if (!line.log.database->lines({plan, since_ms}, lines, error)) {
      error = line.log.database->name() + ": " + error;
      return false;
    }
    reading.header = service_log_columns();
    int number = 1;
    for (LogRecord& l : lines) reading.lines.push_back({++number, std::move(l.cells)});
  } else {
    std::string path = service_log_on(line.log) ? service_log_path(line.log) : "";
    if (path.empty()) {
      error = "no service log (it is turned off)";
      return false;
    }
    std::string text;
    errno = 0;
    if (!read_whole_file(path, text)) {
      // A missing file is an empty log, not a failure; this test needs errno cleared before the
      // read.
      if (errno == ENOENT) return true;
      error = service_log_text(path) + ": " + (errno ? std::strerror(errno) : "cannot be read");
      return false;
    }
    // An empty file skips the parser and likewise counts as a log without lines.
    if (!text.empty() && !service_log_parse(text, reading, error)) {
      error = service_log_text(path) + ": " + error;
      return false;
    }
    for (int number : reading.passed_over)
      say("service log " + service_log_text(path) + ": line " + std::to_string(number) +
          " passed over (cut short or unreadable)");
  }
  // Both back ends filter alike here: a file has no index to ask.
  std::string known = plan_known_name(plan);
  std::vector<LogLine> kept;
  for (LogLine& l : reading.lines) {
    int64_t at = 0;
    if (!plan.empty() && plan_known_name(reading.cell(l, "plan")) != known) continue;
    // With a lower bound set, a line whose time cannot be parsed is dropped; with since_ms at 0
    // its time is not looked at.
    if (since_ms && (!log_time_ms(reading.cell(l, "time"), at) || at < since_ms)) continue;
    kept.push_back(std::move(l));
  }
  reading.lines = std::move(kept);
  return true;
}
