/*
 * Reads a batch plan from CSV, checks its shape, and finds in the service log which rows are
 * already programmed. plan_read makes each row as wide as the header, which the row_ functions
 * rely on when they index cells, and stores the absolute path, the form plan_rows_done can match
 * with the log. The row_ functions take an index from 0 into Plan::rows, while plan_rows_done
 * numbers rows from 1.
 */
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
  // Cleared first so that no row of an earlier plan stays; after a failure plan may hold the part
  // read so far.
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
  // With an error_code, absolute() does not throw. lexically_normal() folds ".." by text alone:
  // ../p.csv from /work becomes /p.csv.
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
    // Each name is compared exactly with those before it: in a,b,a the third (i = 2) meets the
    // first (j = 0).
    for (size_t j = 0; j < i; ++j)
      if (plan.fields[j] == plan.fields[i]) {
        error = file + ": line " + std::to_string(table.lines[0]) + ": field " + plan.fields[i] + " named twice";
        return false;
      }
  }
  for (size_t r = 1; r < table.records.size(); ++r) {
    // rows and lines grow together: record r becomes rows[r - 1], and lines[r - 1] is its line.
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

// One matching line with result 0 is enough: a later failure does not take the row out again.
// Without a header or one of the four columns the set is empty.
std::set<int> plan_rows_done(const std::string& log_text, const std::string& plan_path) {
  std::set<int> done;
  // No cell of the log holds a line end, so each line is read on its own: a
  // line cut short (a crash, a full disk) spoils no other.
  CsvTable table;
  std::string_view text = log_text;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    CsvTable line;
    std::string error;
    if (csv_read(text.substr(start, end - start), line, error) && line.records.size() == 1) {
      for (std::string& cell : line.records[0]) cell = csv_unguarded(cell);
      table.records.push_back(std::move(line.records[0]));
    }
    start = end;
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
    // A cut line can still parse, with fewer cells; the column indexes are valid only for a full
    // one.
    if (line.size() != header.size()) continue;
    if (line[static_cast<size_t>(operation)] != "batch-row" || line[static_cast<size_t>(result)] != "0") continue;
    if (!file_paths_same(line[static_cast<size_t>(plan)], service_log_text(plan_path))) continue;
    // stoi throws on a cell without a number or beyond int; only that line is lost.
    try {
      done.insert(std::stoi(line[static_cast<size_t>(row)]));
    } catch (...) {
    }
  }
  return done;
}

std::vector<std::string> row_assignments(const Plan& plan, size_t row) {
  std::vector<std::string> out;
  for (size_t j = 0; j < plan.fields.size(); ++j)
    if (!plan.rows[row][j].empty()) out.push_back(plan.fields[j] + "=" + plan.rows[row][j]);
  return out;
}

std::string row_name(const Plan& plan, size_t row) {
  for (size_t j = 0; j < plan.fields.size(); ++j)
    if (plan.fields[j] == "capcode_a") return "capcode A " + plan.rows[row][j];
  return plan.fields[0] + " " + plan.rows[row][0];
}

// Fields a, b, c with cells 1, empty, 3 give "a=1;c=3"; a row of empty cells gives an empty text.
std::string row_values(const Plan& plan, size_t row) {
  std::string text;
  for (const std::string& cell : row_assignments(plan, row)) text += (text.empty() ? "" : ";") + cell;
  return text;
}
