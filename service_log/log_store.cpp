/*
 * Holds what the log's back ends share: access to a record's cells by column name, the choice of
 * back end, the forms in which plans and rows are compared, and the line that records a claim or
 * its release.
 */
#include "service_log/log_store.h"

#include <algorithm>

#include "service_log/csv_log.h"
#include "service_log/database_log.h"
#include "service_log/service_log.h"

namespace {

size_t column_index(const char* column) {
  const std::vector<std::string>& columns = service_log_columns();
  // An unknown name gives the number of columns, an index past the end, which cell and set test
  // for.
  return static_cast<size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
}

}  // namespace

const std::string& LogRecord::cell(const char* column) const {
  static const std::string none;
  size_t at = column_index(column);
  return at < cells.size() ? cells[at] : none;
}

void LogRecord::set(const char* column, std::string value) {
  size_t at = column_index(column);
  if (at >= service_log_columns().size()) return;
  // Grows to the full width at once, so the cells between stay empty and keep their positions. An
  // unknown column is ignored above.
  if (cells.size() <= at) cells.resize(service_log_columns().size());
  cells[at] = std::move(value);
}

std::shared_ptr<ServiceLog> open_service_log(const LogChoice& choice) {
  // nullptr stands for "no log kept", here and for an empty path, so callers must test the result.
  if (!service_log_on(choice)) return nullptr;
  if (choice.database) return choice.database;
  std::string path = service_log_path(choice);
  if (path.empty()) return nullptr;
  return std::make_unique<CsvServiceLog>(path, !log_is_named(choice));
}

std::string plan_known_name(std::string_view plan) {
  // Both kinds of slash count on every host: "C:\plans\July.CSV" and "/home/plans/july.csv" are
  // both "july.csv".
  size_t slash = plan.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? plan : plan.substr(slash + 1));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::string row_values_set(std::string_view values) {
  CsvTable table;
  std::string error;
  // Values that do not parse as exactly one record stand for themselves, so they match only the
  // same text.
  if (values.empty() || !csv_read(values, table, error) || table.records.size() != 1) return std::string(values);
  CsvRecord pairs;
  for (std::string& pair : table.records[0]) {
    size_t equals = pair.find('=');
    // So "x=1,y=" and "x=1" are the same row; a pair without any '=' is kept.
    if (equals != std::string::npos && equals + 1 == pair.size()) continue;  // an empty cell sets nothing
    pairs.push_back(std::move(pair));
  }
  // By field name: the value after the '=' never decides the order of two fields.
  std::sort(pairs.begin(), pairs.end(), [](const std::string& a, const std::string& b) {
    return std::string_view(a).substr(0, a.find('=')) < std::string_view(b).substr(0, b.find('='));
  });
  std::string set;
  for (const std::string& pair : pairs) set += pair + '\n';  // no cell of the log holds a line end
  return set;
}

LogRecord ServiceLog::claim_line(const ClaimRequest& request, bool release, const std::string& taken_over) const {
  ServiceLogContext context;
  context.front_end = request.front_end;
  context.batch(request.plan, request.row);
  context.bench(self_.run, request.station, request.key.values);
  ServiceLogEntry entry;
  entry.operation = "batch-claim";
  entry.device = request.device;
  entry.code = 0;
  // LogIndex tells claims from releases by these words, so they must match the ones it looks for.
  entry.text = release ? "release" : "claim";
  entry.taken_over = taken_over;
  LogRecord line = service_log_record(context, entry);
  // Set on the finished record, as neither the context nor the entry is given the host here.
  // LogIndex needs it to pair a release with its claim.
  line.set("host", self_.host);
  return line;
}
