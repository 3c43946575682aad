#include "cli/plan.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "service_log/csv.h"
#include "service_log/service_log.h"

bool read_whole_file(const std::string& path, std::string& text) {
  if (file_name_refused(path.c_str())) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool plan_read(const std::string& file, Plan& plan, std::string& error) {
  plan = {};
  std::string text;
  if (const char* refused = file_name_refused(file.c_str())) {
    error = file + ": " + refused;
    return false;
  }
  if (!read_whole_file(file, text)) {
    error = file + ": cannot be read";
    return false;
  }
  std::error_code ignored;
  plan.path = std::filesystem::absolute(file, ignored).lexically_normal().string();
  CsvTable table;
  std::string what;
  if (!csv_read(text, table, what)) {
    error = file + ": " + what;
    return false;
  }
  if (table.records.empty()) {
    error = file + ": no header row of field names";
    return false;
  }
  plan.fields = table.records[0];
  for (size_t i = 0; i < plan.fields.size(); ++i) {
    if (plan.fields[i].empty()) {
      error = file + ": line " + std::to_string(table.lines[0]) + ": column " + std::to_string(i + 1) + " has no field name";
      return false;
    }
    for (size_t j = 0; j < i; ++j)
      if (plan.fields[j] == plan.fields[i]) {
        error = file + ": line " + std::to_string(table.lines[0]) + ": field " + plan.fields[i] + " named twice";
        return false;
      }
  }
  for (size_t r = 1; r < table.records.size(); ++r) {
    if (table.records[r].size() != plan.fields.size()) {
      error = file + ": line " + std::to_string(table.lines[r]) + ": " + std::to_string(table.records[r].size()) +
              " values for " + std::to_string(plan.fields.size()) + " fields";
      return false;
    }
    plan.rows.push_back(std::move(table.records[r]));
    plan.lines.push_back(table.lines[r]);
  }
  if (plan.rows.empty()) {
    error = file + ": no rows after the header";
    return false;
  }
  return true;
}

std::set<int> plan_rows_done(const std::string& log_text, const std::string& plan_path) {
  std::set<int> done;
  CsvTable table;
  std::string error;
  // A line cut short by a crash can only be the last: read what comes before it.
  std::string_view text = log_text;
  if (!csv_read(text, table, error)) {
    size_t last = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    if (last == std::string_view::npos || !csv_read(text.substr(0, last + 1), table, error)) return done;
  }
  if (table.records.empty()) return done;
  const CsvRecord& header = table.records[0];
  auto column = [&](const char* name) {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return static_cast<int>(i);
    return -1;
  };
  int operation = column("operation"), result = column("result"), plan = column("plan"), row = column("row");
  if (operation < 0 || result < 0 || plan < 0 || row < 0) return done;
  for (size_t r = 1; r < table.records.size(); ++r) {
    const CsvRecord& line = table.records[r];
    if (line.size() != header.size()) continue;
    if (line[static_cast<size_t>(operation)] != "batch-row" || line[static_cast<size_t>(result)] != "0") continue;
    if (!file_paths_same(line[static_cast<size_t>(plan)], service_log_text(plan_path))) continue;
    try {
      done.insert(std::stoi(line[static_cast<size_t>(row)]));
    } catch (...) {
    }
  }
  return done;
}
