/*
 * Moves service log lines between files, databases and standard output, and sums up how far a plan
 * has come. Export and status get their lines from read_log, which hides whether a file or a
 * database is behind them, while import parses its file itself and needs a database to store into.
 * Status joins two views: the log's own verdict on which rows are done and claimed, and the
 * batch-row lines, from which it counts results per station and finds the failures. Text from the
 * log passes through service_log_text before it is printed or stored.
 */
#include "cli/log_commands.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/encoding.h"
#include "cli/log_lines.h"
#include "fleet/plan.h"
#include "cli/settings_files.h"
#include "platform/process.h"
#include "platform/text_output.h"
#include "service_log/database_log.h"
#include "service_log/log_store.h"
#include "service_log/log_reader.h"
#include "service_log/log_time.h"
#include "service_log/service_log.h"

namespace {

// Bounds the list of failures in both the JSON and the text output; the failed counts are taken
// before the list is cut and stay complete.
constexpr size_t FAILURES_SHOWN = 10;

// The log's name for messages: the file, or the URI with its password masked.
std::string log_name(const CommandLine& line) {
  if (line.log.database) return line.log.database->name();
  return service_log_text(service_log_path(line.log));
}

// A line's cells in today's columns, whatever header its log began with.
CsvRecord cells_of(const LogReading& reading, const LogLine& line) {
  // Cells are looked up by column name, not by position, so a log whose header has another order
  // still comes out in the order of service_log_columns.
  CsvRecord cells;
  // No control byte of a hostile file reaches the terminal, nor the database.
  for (const std::string& column : service_log_columns())
    cells.push_back(service_log_text(reading.cell(line, column.c_str())));
  return cells;
}

// --since: ISO 8601 with its offset (or Z), as the log's own times.
bool since_ms_of(const std::string& text, int64_t& ms) {
  std::string time = text;
  // The trailing letter is replaced by a numeric offset before parsing: 2027-01-05T07:00:00Z
  // becomes 2027-01-05T07:00:00+00:00.
  if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) time.replace(time.size() - 1, 1, "+00:00");
  return log_time_ms(time, ms);
}

int log_export(const CommandLine& line) {
  // Zero stands for no lower bound; read_log skips its time filter for it.
  int64_t since = 0;
  if (!line.since.empty() && !since_ms_of(line.since, since)) {
    say("option '--since' takes a time as 2027-01-05T08:00:00+01:00 (or with Z), not '" + line.since + "'");
    return EXIT_USAGE;
  }
  LogReading reading;
  std::string error;
  if (!read_log(line, line.plan_name, since, reading, error)) {
    say("service log " + error);
    return EXIT_FAILED;
  }
  std::string out = service_log_header();
  for (const LogLine& l : reading.lines) {
    CsvRecord cells = cells_of(reading, l);
    for (std::string& cell : cells) cell = csv_guarded(cell);
    out += csv_record(cells);
  }
  // Written by length, so the output does not depend on a terminating null.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return output_checked(EXIT_DONE);
}

int log_import(const CommandLine& line) {
  if (!line.log.database) {
    say("'log import' loads a file log into a database log: name it with --log postgresql://... or KPAP_LOG");
    return EXIT_USAGE;
  }
  // Operand 0 is the word import itself; the file follows it.
  const std::string& file = line.operands[1];
  std::string text, error;
  // Cleared first so that a value left by an earlier call is not reported as the reason this read
  // failed.
  errno = 0;
  if (!read_whole_file(file, text)) {
    say(service_log_text(file) + ": " + (errno ? std::strerror(errno) : "cannot be read"));
    return EXIT_FAILED;
  }
  LogReading reading;
  if (!service_log_parse(text, reading, error)) {
    say(service_log_text(file) + ": " + error + " (not a service log)");
    return EXIT_FAILED;
  }
  // Unreadable lines are named but do not stop the import; the lines that could be parsed are
  // still stored.
  for (int number : reading.passed_over)
    say(service_log_text(file) + ": line " + std::to_string(number) + " passed over (cut short or unreadable)");
  std::vector<ImportLine> lines;
  // Each line keeps its number in the source file beside its cells.
  for (const LogLine& l : reading.lines) lines.push_back({{cells_of(reading, l)}, l.number});
  // The handler must be in place before import runs. It holds references to locals of this
  // function, so it must not be called after the function returns.
  line.log.database->warn = [&](const std::string& warning) { say(service_log_text(file) + ": " + warning); };
  int stored = 0;
  if (!line.log.database->import(lines, stored, error)) {
    say("service log " + error);
    return EXIT_FAILED;
  }
  // Lines not newly stored are reported as there before: 5 read and 3 stored gives "3 of 5 lines
  // stored (2 there before)".
  text_printf(stderr, "%d of %zu lines stored (%zu there before)\n", stored, lines.size(),
              lines.size() - static_cast<size_t>(stored));
  return EXIT_DONE;
}

int log_push(const CommandLine& line) {
  if (!line.log.database) {
    say("'log push' sends the spool of a database log: name it with --log postgresql://... or KPAP_LOG");
    return EXIT_USAGE;
  }
  int sent = 0;
  std::string error;
  if (!line.log.database->push(sent, error)) {
    say("service log " + error + " (the spool keeps what was not sent)");
    return EXIT_FAILED;
  }
  text_printf(stderr, "%d lines sent to %s\n", sent, line.log.database->name().c_str());
  return EXIT_DONE;
}

// Counts log lines, not plan rows: a row that fails twice and then succeeds adds 2 to failed and 1
// to done.
struct StationCount {
  int done = 0, failed = 0;
};

// A claim reduced to what status prints; since stays as text until age_of turns it into seconds at
// output time.
struct LiveClaim {
  std::string host, station;
  int row = 0;
  std::string since;  // when it was claimed
};

// A claim's age in whole seconds: by this host's clock from the time the claim's line or the server gives.
std::string age_of(const std::string& since) {
  int64_t at = 0;
  // The word goes unquoted into the JSON, where an age is a number or null.
  if (!log_time_ms(since, at)) return "null";
  int64_t age = (wall_clock_ms() - at) / 1000;
  // A claim stamped ahead of this host's clock would have a negative age, so 3 seconds in the
  // future is shown as 0.
  return std::to_string(age < 0 ? 0 : age);
}

}  // namespace

int command_log(const CommandLine& line) {
  const std::string& what = line.operands[0];
  if (what == "export") return log_export(line);
  if (what == "import") return log_import(line);
  // Any word other than export and import ends up here.
  return log_push(line);
}

int command_status(const CommandLine& line) {
  Plan plan;
  std::string error;
  if (!plan_read(line.operands[0], plan, error)) {
    say(error);
    return EXIT_FAILED;
  }
  LogReading reading;
  // The whole history of the plan is read, with no lower time bound, because a row's latest result
  // may be old.
  if (!read_log(line, plan.path, 0, reading, error)) {
    say("service log " + error);
    return EXIT_FAILED;
  }
  // The rows done and the claims as a run would judge them, from either back end.
  std::shared_ptr<ServiceLog> log = open_service_log(line.log);
  std::vector<RowDone> found;
  std::vector<OpenClaim> open;
  // The chain stops at the first step that fails, and begin has to succeed before the rows and
  // claims are asked for.
  if (!log || !log->begin({host_name(), service_log_run_id()}, error) ||
      !log->rows_done(plan.path, plan_row_keys(plan), found, error) || !log->claims(plan.path, open, error)) {
    say("service log " + log_name(line) + ": " + service_log_text(error));
    return EXIT_FAILED;
  }
  // Cleaned in place, once, after read_log has done its filtering; the code below prints and
  // compares these cells as they now stand.
  for (LogLine& l : reading.lines)
    for (std::string& cell : l.cells) cell = service_log_text(cell);
  for (OpenClaim& c : open) {
    c.host = service_log_text(c.host);
    c.station = service_log_text(c.station);
  }
  const std::string name = service_log_text(plan_known_name(plan.path));
  // A plan with no line yet but with an open claim is still reported, since a run has already
  // started on it.
  if (reading.lines.empty() && open.empty()) {
    say("the service log " + log_name(line) + " has no line of plan " + name);
    return EXIT_FAILED;
  }
  std::vector<bool> done;
  // Any verdict other than no counts as done, not just one particular value.
  for (RowDone d : found) done.push_back(d != RowDone::no);
  std::map<std::string, bool> failed_values;  // rows whose last batch-row line is a failure
  std::map<std::pair<std::string, std::string>, StationCount> stations;
  std::vector<const LogLine*> failures;
  for (const LogLine& l : reading.lines) {
    if (reading.cell(l, "operation") != "batch-row") continue;
    const std::string& result = reading.cell(l, "result");
    // An empty result is neither done nor failed, "0" is done, and anything else is failed.
    bool row_done = result == "0", row_failed = !result.empty() && result != "0";
    StationCount& count = stations[{reading.cell(l, "host"), reading.cell(l, "station")}];
    count.done += row_done;
    count.failed += row_failed;
    // A later line for the same row values overwrites the earlier one, so a failure followed by a
    // success leaves false here.
    failed_values[row_values_set(reading.cell(l, "row_values"))] = row_failed;
    // These pointers lead into reading.lines, which must not grow, shrink or be reordered from
    // here on.
    if (row_failed) failures.push_back(&l);
  }
  size_t rows = plan.rows.size(), done_count = 0, failed_count = 0;
  for (size_t r = 0; r < rows; ++r) {
    done_count += done[r];
    if (!done[r]) {
      // The plan's values go through the same cleaning as the log's cells did above; otherwise a
      // row with a character that cleaning changes would never match its own lines.
      auto f = failed_values.find(row_values_set(service_log_text(plan_row_values(plan, r))));
      // Only rows not done are looked up, so failed is a part of left: with 10 rows, 7 done and 2
      // of the others failed last, left is 3 and failed is 2.
      failed_count += f != failed_values.end() && f->second;
    }
  }
  std::vector<LiveClaim> live;
  for (const OpenClaim& c : open)
    if (c.live) live.push_back({c.host, c.station, c.row, c.time});
  // Drops the oldest from the front: of 14 failures the first 4 go and the last 10 stay in log
  // order.
  if (failures.size() > FAILURES_SHOWN) failures.erase(failures.begin(), failures.end() - FAILURES_SHOWN);

  if (line.json) {
    std::string out = "{\"plan\": " + json_string(name) + ", \"log\": " + json_string(log_name(line)) +
                      ", \"rows\": " + std::to_string(rows) + ", \"done\": " + std::to_string(done_count) +
                      ", \"failed\": " + std::to_string(failed_count) + ", \"left\": " + std::to_string(rows - done_count) +
                      ", \"stations\": [";
    bool first = true;
    // The map is sorted by host and then station, so the order of the output does not depend on
    // the order of the log.
    for (const auto& [key, count] : stations) {
      out += std::string(first ? "" : ", ") + "{\"host\": " + json_string(key.first) + ", \"station\": " +
             json_string(key.second) + ", \"done\": " + std::to_string(count.done) + ", \"failed\": " +
             std::to_string(count.failed) + "}";
      first = false;
    }
    out += "], \"claims\": [";
    first = true;
    for (const LiveClaim& c : live) {
      out += std::string(first ? "" : ", ") + "{\"host\": " + json_string(c.host) + ", \"station\": " +
             json_string(c.station) + ", \"row\": " + std::to_string(c.row) + ", \"age_s\": " + age_of(c.since) + "}";
      first = false;
    }
    out += "], \"failures\": [";
    first = true;
    for (const LogLine* f : failures) {
      // An empty row cell is written as null, because a member without a value would not be JSON.
      const std::string& row = reading.cell(*f, "row");
      out += std::string(first ? "" : ", ") + "{\"time\": " + json_string(reading.cell(*f, "time")) + ", \"host\": " +
             json_string(reading.cell(*f, "host")) + ", \"station\": " + json_string(reading.cell(*f, "station")) +
             ", \"row\": " + (row.empty() ? "null" : row) + ", \"result\": " + reading.cell(*f, "result") +
             ", \"text\": " + json_string(reading.cell(*f, "result_text")) + "}";
      first = false;
    }
    out += "]}\n";
    text_fputs(out.c_str(), stdout);
    return output_checked(EXIT_DONE);
  }
  text_printf(stdout, "plan %s: %zu rows, done %zu, left %zu (%zu of them failed); log %s\n", name.c_str(), rows,
              done_count, rows - done_count, failed_count, log_name(line).c_str());
  // A log line may lack its host or station; the placeholders keep such a group visible in the
  // text output, while the JSON gives empty strings.
  for (const auto& [key, count] : stations)
    text_printf(stdout, "  %s %s: done %d, failed %d\n", key.first.empty() ? "(host not logged)" : key.first.c_str(),
                key.second.empty() ? "(one port)" : key.second.c_str(), count.done, count.failed);
  if (!live.empty()) text_printf(stdout, "claims under way:\n");
  for (const LiveClaim& c : live)
    text_printf(stdout, "  %s %s: row %d, %s s\n", c.host.c_str(), c.station.c_str(), c.row, age_of(c.since).c_str());
  if (!failures.empty()) text_printf(stdout, "last failures:\n");
  for (const LogLine* f : failures)
    text_printf(stdout, "  %s %s row %s: %s (code %s)\n", reading.cell(*f, "time").c_str(),
                reading.cell(*f, "station").c_str(), reading.cell(*f, "row").c_str(),
                reading.cell(*f, "result_text").c_str(), reading.cell(*f, "result").c_str());
  return output_checked(EXIT_DONE);
}
