#include "fleet/plan.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "operations/field_text.h"
#include "platform/command_mode.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "service_log/csv.h"
#include "service_log/service_log.h"
#include "settings/page_fields.h"

bool read_whole_file(const std::string& path, std::string& text) { return file_read_all(path.c_str(), text).ok(); }

namespace {

constexpr size_t PLAN_MAX_BYTES = size_t{64} << 20;
constexpr size_t PLAN_LINE_MAX_BYTES = size_t{1} << 20;
constexpr size_t ROWS_PER_SIGNAL_LOOK = 4096;  // rows looked at between two looks for a signal

// The plan's bytes, through the platform's reading of regular files only (a
// directory, device or FIFO is refused before it is opened), and no more
// than a plan may have.
bool load_plan_text(const std::string& file, std::string& text, std::string& error) {
  auto too_large = [&](const std::string& size) {
    error = file + ": " + size + ", more than the 64 MiB a plan may have";
    return false;
  };
  std::error_code unknown;
  uintmax_t hint = std::filesystem::file_size(file, unknown);  // the load decides; this sizes its buffer
  if (!unknown && hint > PLAN_MAX_BYTES) return too_large(std::to_string(hint) + " bytes");
  size_t capacity = unknown ? 4096 : static_cast<size_t>(hint) + 1;
  for (;;) {
    text.resize(capacity);
    size_t count = 0;
    PlatformResult loaded =
        file_load(file.c_str(), reinterpret_cast<uint8_t*>(text.data()), capacity, &count, FileNames::as_given);
    if (!loaded.ok()) {
      error = file + ": " + loaded.text;
      return false;
    }
    if (count < capacity) {
      text.resize(count);
      return true;
    }
    if (capacity > PLAN_MAX_BYTES) return too_large("larger than " + std::to_string(PLAN_MAX_BYTES) + " bytes");
    capacity = std::min(capacity * 2, PLAN_MAX_BYTES + 1);  // it grew since its size was asked
  }
}

// The first line longer than a plan's lines may be, or 0.
int overlong_line(std::string_view text) {
  int line = 1;
  for (size_t at = 0; at < text.size(); ++line) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (end - at > PLAN_LINE_MAX_BYTES) return line;
    at = end + 1;
  }
  return 0;
}

// A signal that asks the command to end ends a long reading too.
bool interrupted_at(size_t row, std::string& error) {
  if (row % ROWS_PER_SIGNAL_LOOK != 0 || !command_interrupted()) return false;
  error = "";
  return true;
}

constexpr size_t PIECE_BYTES = size_t{1} << 20;  // the CSV read between two looks for a signal

// Where a piece of whole records that begins at begin ends: after the first
// line end PIECE_BYTES on outside quotes (an even number of them since begin).
size_t piece_end(std::string_view text, size_t begin) {
  size_t end = std::min(text.size(), begin + PIECE_BYTES);
  bool quoted = std::count(text.begin() + static_cast<std::ptrdiff_t>(begin), text.begin() + static_cast<std::ptrdiff_t>(end), '"') % 2;
  for (; end < text.size(); ++end) {
    if (text[end] == '"') quoted = !quoted;
    if (text[end] == '\n' && !quoted) return end + 1;
  }
  return end;
}

// "line N: what" of a piece, as the line of the whole text.
std::string shifted(const std::string& what, int lines_before) {
  const std::string mark = "line ";
  size_t colon = what.find(':');
  if (what.rfind(mark, 0) != 0 || colon == std::string::npos) return what;
  return mark + std::to_string(std::atoi(what.c_str() + mark.size()) + lines_before) + what.substr(colon);
}

// csv_read in pieces, looking for a signal between them: false with error ""
// when one came.
bool read_records(std::string_view text, CsvTable& table, std::string& error) {
  table = {};
  int lines_before = 0;
  for (size_t begin = 0; begin < text.size();) {
    if (begin > 0 && command_interrupted()) {
      error = "";
      return false;
    }
    size_t end = piece_end(text, begin);
    std::string_view piece = text.substr(begin, end - begin);
    CsvTable part;
    std::string what;
    if (!csv_read(piece, part, what)) {
      error = shifted(what, lines_before);
      return false;
    }
    for (size_t r = 0; r < part.records.size(); ++r) {
      table.records.push_back(std::move(part.records[r]));
      table.lines.push_back(part.lines[r] + lines_before);
    }
    lines_before += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
    begin = end;
  }
  return true;
}

}  // namespace

bool plan_parse(const std::string& file, std::string_view text, Plan& plan, std::string& error) {
  plan = {};
  if (int line = overlong_line(text)) {
    error = file + ": line " + std::to_string(line) + ": longer than " + std::to_string(PLAN_LINE_MAX_BYTES) +
            " bytes, more than a plan's line may have";
    return false;
  }
  CsvTable table;
  std::string what;
  if (!read_records(text, table, what)) {
    error = what.empty() ? what : file + ": " + what;
    return false;
  }
  if (table.records.empty()) {
    error = file + ": no header row of field names";
    return false;
  }
  plan.fields = table.records[0];
  std::unordered_set<std::string_view> named;
  for (size_t i = 0; i < plan.fields.size(); ++i) {
    if (plan.fields[i].empty()) {
      error = file + ": line " + std::to_string(table.lines[0]) + ": column " + std::to_string(i + 1) + " has no field name";
      return false;
    }
    if (!named.insert(plan.fields[i]).second) {
      error = file + ": line " + std::to_string(table.lines[0]) + ": field " + plan.fields[i] + " named twice";
      return false;
    }
  }
  for (size_t r = 1; r < table.records.size(); ++r) {
    if (interrupted_at(r, error)) return false;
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

bool plan_read(const std::string& file, Plan& plan, std::string& error) {
  plan = {};
  if (const char* refused = file_name_refused(file.c_str())) {
    error = file + ": " + refused;
    return false;
  }
  std::string text;
  if (!load_plan_text(file, text, error) || !plan_parse(file, text, plan, error)) return false;
  plan.path = file_absolute(file);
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
