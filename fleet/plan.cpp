#include "fleet/plan.h"


#include "operations/field_text.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "service_log/csv.h"
#include "service_log/service_log.h"
#include "settings/page_fields.h"

bool read_whole_file(const std::string& path, std::string& text) { return file_read_all(path.c_str(), text).ok(); }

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
  plan.path = file_absolute(file);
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

std::vector<std::string> plan_row_assignments(const Plan& plan, size_t row) {
  std::vector<std::string> out;
  for (size_t j = 0; j < plan.fields.size(); ++j)
    if (!plan.rows[row][j].empty()) out.push_back(plan.fields[j] + "=" + plan.rows[row][j]);
  return out;
}

namespace {

// The start-up settings with the rate left free, on which one cell is judged alone.
PagerSettings free_record() {
  PagerSettings record{};
  load_defaults(record);
  record.rate_fixed = 0;
  return record;
}

// The text a log line holds for a field the old lines also name: a capcode's number, a name's glyphs.
std::string logged_value(const PageField& field, const PagerSettings& record) {
  if (field.kind == FieldKind::capcode) return std::to_string(record.*field.number);
  return cp437_text(record.*field.text, NAME_LENGTH);
}

const char* const LOGGED_FIELDS[] = {"capcode_a", "capcode_b", "capcode_c", "customer_name", "user_name"};

}  // namespace

std::string plan_row_values(const Plan& plan, size_t row) {
  CsvRecord pairs;
  for (size_t j = 0; j < plan.fields.size(); ++j) {
    const std::string& cell = plan.rows[row][j];
    std::string value = cell;
    const PageField* field = find_page_field(plan.fields[j]);
    PagerSettings record = free_record();
    if (field && !cell.empty() && assignment_error(record, {plan.fields[j] + "=" + cell}).empty())
      value = view_value(*field, record);
    pairs.push_back(plan.fields[j] + "=" + value);
  }
  std::string text = csv_record(pairs);
  return text.substr(0, text.size() - 2);  // without its CRLF
}

std::string plan_row_name(const Plan& plan, size_t row) {
  std::string name;
  for (size_t j = 0; j < plan.fields.size(); ++j) {
    if (plan.fields[j] == "capcode_a") name = "capcode A " + plan.rows[row][j] + name;
    if (plan.fields[j] == "user_name" && !plan.rows[row][j].empty()) name += ", " + plan.rows[row][j];
  }
  if (name.rfind("capcode A ", 0) != 0) name = plan.fields[0] + " " + plan.rows[row][0] + name;
  return service_log_text(name);
}

std::vector<RowKey> plan_row_keys(const Plan& plan) {
  std::vector<RowKey> keys(plan.rows.size());
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    keys[r].values = plan_row_values(plan, r);
    // For done lines written before row_values: the capcodes and names as far as the row sets them.
    PagerSettings record = free_record();
    if (!assignment_error(record, plan_row_assignments(plan, r)).empty()) continue;
    for (size_t f = 0; f < std::size(LOGGED_FIELDS); ++f)
      for (size_t j = 0; j < plan.fields.size(); ++j)
        if (plan.fields[j] == LOGGED_FIELDS[f] && !plan.rows[r][j].empty())
          keys[r].legacy[f] = logged_value(*find_page_field(LOGGED_FIELDS[f]), record);
  }
  return keys;
}
