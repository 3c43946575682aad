/*
 * Resolves where the log goes, builds one record for each entry and delivers it to a held list, an
 * open store or a CSV file. Operations pass through service_log_operation into service_log_write,
 * which asks service_log_record for the cells. The session's context supplies what an entry leaves
 * empty and remembers whether a failure was already reported.
 */
#include "service_log/service_log.h"

#include <cstdio>
#include <cstdlib>

#include "platform/append_file.h"
#include "platform/cp437.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "service_log/csv_log.h"
#include "service_log/database_log.h"
#include "service_log/log_uri.h"
#include "service_log/log_store.h"
#include "service_log/run_liveness.h"
#include "service_log/csv.h"
#include "settings/page_fields.h"
#include "settings/pager_settings.h"

namespace {

// The order is shared with service_log_record, which fills its cells by position; a change here
// needs the same change there.
const CsvRecord COLUMNS = {"time",      "front_end", "device",    "operation",     "result",    "result_text",
                           "esid",      "capcode_a", "capcode_b", "capcode_c",     "customer_name", "user_name",
                           "plan",      "row",       "device_node", "run",         "station",   "row_values",
                           "host",      "taken_over"};

constexpr char NO_STATE_DIRECTORY[] = "no directory for state files (HOME is not set)";

}  // namespace

std::string service_log_text(const std::string& text) { return cp437_controls_shown(text); }

const std::vector<std::string>& service_log_columns() { return COLUMNS; }

std::string service_log_run_id() { return run_id_now(); }

// KPAP_LOG counts as naming the log even when it is set empty, since only its presence is tested.
bool log_is_named(const LogChoice& choice) { return choice.given || environment_value("KPAP_LOG") != nullptr; }

std::string service_log_where(const LogChoice& choice) {
  if (choice.given) return choice.off ? "" : choice.where;
  const char* named = environment_value("KPAP_LOG");
  return named ? named : "";
}

// Use this, not service_log_path, for anything shown: the path of a database log may still hold
// its password.
std::string service_log_name(const LogChoice& choice) {
  if (!service_log_on(choice)) return "";
  std::string path = service_log_path(choice);
  return log_is_database_uri(path) ? log_uri_masked(path) : path;
}

// An empty result means either that the log is off or that no state directory was found, so
// callers ask service_log_on first to tell the two apart.
std::string service_log_path(const LogChoice& choice) {
  if (choice.given) return choice.off ? "" : choice.where;
  if (const char* named = environment_value("KPAP_LOG")) return named;
  char path[4096];
  if (!state_file_path("kpap", "service-log.csv", path, sizeof path)) return "";
  return path;
}

void service_log_take(ServiceLogEntry& entry, const PagerSettings& record) {
  entry.esid_known = true;
  entry.esid = record.esid;
  entry.settings_known = true;
  entry.capcode[0] = record.capcode_a;
  entry.capcode[1] = record.capcode_b;
  entry.capcode[2] = record.capcode_c;
  // The record's name arrays have 17 bytes and the entry's 16; only the first NAME_LENGTH are
  // copied.
  for (int i = 0; i < NAME_LENGTH; ++i) {
    entry.name[0][i] = record.customer_name[i];
    entry.name[1][i] = record.user_name[i];
  }
}

std::string service_log_header() { return csv_record(COLUMNS); }

// An unknown value becomes an empty cell and is not skipped, because a missing cell would shift
// all the later ones into the wrong columns.
LogRecord service_log_record(const ServiceLogContext& context, const ServiceLogEntry& entry, const std::string& time) {
  LogRecord line;
  CsvRecord& fields = line.cells;
  fields = {time, context.front_end, service_log_text(entry.device), entry.operation,
            entry.code_known ? std::to_string(entry.code) : "", service_log_text(entry.text)};
  fields.push_back(entry.esid_known ? esid_text(entry.esid) : "");
  for (int i = 0; i < 3; ++i) fields.push_back(entry.settings_known ? std::to_string(entry.capcode[i]) : "");
  for (int i = 0; i < 2; ++i) fields.push_back(entry.settings_known ? cp437_text(entry.name[i], NAME_LENGTH) : "");
  // Row 0 means no batch, so both the plan and the row stay empty then.
  fields.push_back(context.row ? service_log_text(context.plan) : "");
  fields.push_back(context.row ? std::to_string(context.row) : "");
  fields.push_back(entry.device.empty() ? "" : service_log_text(port_device_node(entry.device.c_str())));
  // For run, station and row values the entry's own text wins, and the context fills in only where
  // it is empty.
  fields.push_back(service_log_text(entry.run.empty() ? context.run : entry.run));
  fields.push_back(service_log_text(entry.station.empty() ? context.station : entry.station));
  fields.push_back(service_log_text(entry.row_values.empty() ? context.row_values : entry.row_values));
  fields.push_back(service_log_text(host_name()));
  fields.push_back(service_log_text(entry.taken_over));
  return line;
}

LogRecord service_log_record(const ServiceLogContext& context, const ServiceLogEntry& entry) {
  char time[32];
  local_time_iso8601(time);
  return service_log_record(context, entry, time);
}

std::string service_log_line(const ServiceLogContext& context, const ServiceLogEntry& entry, const std::string& time) {
  return csv_log_text({service_log_record(context, entry, time)});
}

// An unset KPAP_LOG leaves the log on, with the default file, while one set empty turns it off. A
// choice from the command line is decided first and the variable is then not looked at.
bool service_log_on(const LogChoice& choice) {
  if (choice.given) return !choice.off && !append_discards(choice.where.c_str());
  const char* named = environment_value("KPAP_LOG");
  return !named || (*named && !append_discards(named));
}

void service_log_operation(ServiceLogContext& context, const OperationLine& line) {
  if (!service_log_on(context.choice)) return;
  ServiceLogEntry entry;
  entry.operation = line.operation;
  entry.device = line.device;
  entry.code = line.code;
  const char* text = line.interrupted ? "interrupted" : line.text;
  // reason is dereferenced, so it must be "" and not null when there is none. Text "failed" with
  // reason "no answer" is logged as "failed (no answer)".
  entry.text = *line.reason ? std::string(text) + " (" + line.reason + ")" : text;
  if (line.settings) service_log_take(entry, *line.settings);
  // Must follow service_log_take, which marks the ESID as known from the settings. The line's own
  // ESID decides here, and a null one leaves the cell empty even when settings were given.
  entry.esid_known = line.esid != nullptr;
  entry.esid = line.esid ? *line.esid : 0;
  service_log_write(context, entry);
}

void service_log_write(ServiceLogContext& context, const ServiceLogEntry& entry) {
  if (!service_log_on(context.choice)) return;
  if (context.held) {
    // The record is built now, so it carries the time of its operation and not that of the later
    // append. Whoever set held has to append the list; failures of that append aren't reported
    // from here.
    context.held->push_back(service_log_record(context, entry));
    return;
  }
  // The context's own store goes before the choice's database; the file is used when there is
  // neither.
  ServiceLog* store = context.store ? context.store : context.choice.database.get();
  std::string path = store ? store->name() : service_log_path(context.choice);
  // Stands only if there is no store and the path is empty; otherwise the append that was tried
  // supplies the reason.
  std::string reason = NO_STATE_DIRECTORY;
  bool appended = false;
  if (store) {
    appended = store->append({service_log_record(context, entry)}, reason);
  } else if (!path.empty()) {
    PlatformResult result = csv_log_append(path, {service_log_record(context, entry)}, !log_is_named(context.choice));
    appended = result.ok();
    reason = result.text;
  }
  // The flag is set even without a reporter, so a context reports its first failure at most, and
  // later lines are still tried.
  if (!appended && !context.reported) {
    context.reported = true;
    if (context.reporter) context.reporter(path.c_str(), reason.c_str());
  }
}

bool service_log_ready(std::string& reason, const LogChoice& choice) {
  if (choice.database) return true;  // a line the server cannot take waits in the spool
  std::string path = service_log_path(choice);
  if (path.empty()) {
    reason = NO_STATE_DIRECTORY;
    return false;
  }
  std::string header = service_log_header();
  // The record passed is zero bytes long, so a successful check adds no line for an operation.
  PlatformResult made = append_record(path.c_str(), header.data(), header.size(), "", 0, !log_is_named(choice));
  if (made.ok()) return true;
  reason = path + ": " + made.text;
  return false;
}
