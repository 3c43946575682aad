/*
 * Reads CSV text into records in one forward pass, and writes fields and records back with quotes
 * where they are needed. The reader keeps one position and one line count, which move together so
 * that errors and records can name their line. Guarding against formulas is a separate layer:
 * csv_record and csv_read do not apply it, so a caller guards a value before writing it and
 * unguards it after reading.
 */
#include "service_log/csv.h"

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool needs_quotes(std::string_view value) {
  if (value.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  // Blanks at either end survive every reader only when quoted.
  return !value.empty() && (value.front() == ' ' || value.back() == ' ');
}

}  // namespace

bool csv_read(std::string_view text, CsvTable& table, std::string& error) {
  table = {};
  if (text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) text.remove_prefix(BYTE_ORDER_MARK.size());

  int line = 1;
  size_t i = 0;
  const size_t n = text.size();
  auto fail = [&](int at, const char* what) {
    error = "line " + std::to_string(at) + ": " + what;
    // The records read so far are dropped, so a failed read leaves an empty table.
    table = {};
    return false;
  };
  // A carriage return without a line feed after it is no line end, and stays in the field as data.
  auto at_line_end = [&](size_t k) { return k < n && (text[k] == '\n' || (text[k] == '\r' && k + 1 < n && text[k + 1] == '\n')); };
  auto skip_line_end = [&](size_t& k) {
    // Valid only where at_line_end holds for k, since a carriage return is taken to have its line
    // feed behind it.
    k += text[k] == '\r' ? 2 : 1;
    ++line;
  };

  while (i < n) {
    if (at_line_end(i)) {  // a wholly empty line
      skip_line_end(i);
      continue;
    }
    CsvRecord record;
    int first_line = line;
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        // Kept because line moves on inside the field: an unclosed quote is reported where it
        // opened, not at the end of the text.
        int opened = line;
        ++i;
        for (;;) {
          if (i >= n) return fail(opened, "a quoted field is not closed");
          char c = text[i++];
          if (c == '"') {
            // Two quotes stand for one: "a""b" in the text gives a"b. A single quote closes the
            // field.
            if (i < n && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < n && text[i] != ',' && !at_line_end(i)) return fail(line, "text after a closing quote");
      } else {
        while (i < n && text[i] != ',' && !at_line_end(i)) {
          if (text[i] == '"') return fail(line, "a quote inside a field that does not begin with one");
          field += text[i++];
        }
      }
      record.push_back(std::move(field));
      if (i < n && text[i] == ',') {
        ++i;
        // A comma promises another field even at the end of the text, so "a," gives two fields,
        // the second empty.
        continue;
      }
      break;
    }
    if (i < n) skip_line_end(i);
    table.records.push_back(std::move(record));
    table.lines.push_back(first_line);
  }
  return true;
}

std::string csv_field(std::string_view value) {
  if (!needs_quotes(value)) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_record(const CsvRecord& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
  return out;
}

namespace {

// A formula's first character, after any quotes: a value that already looks
// guarded ("'=x") gets a quote of its own too, so that the reader gives back
// exactly what was written.
bool starts_formula(std::string_view value) {
  size_t at = value.find_first_not_of('\'');
  return at != std::string_view::npos && std::string_view("=+-@\t\r").find(value[at]) != std::string_view::npos;
}

}  // namespace

std::string csv_guarded(std::string_view value) {
  return starts_formula(value) ? "'" + std::string(value) : std::string(value);
}

std::string csv_unguarded(std::string_view cell) {
  // The quote comes off only where csv_guarded would have put it: '=x gives =x and ''=x gives '=x,
  // while 'abc keeps its quote.
  if (cell.size() >= 2 && cell[0] == '\'' && starts_formula(cell.substr(1))) cell.remove_prefix(1);
  return std::string(cell);
}
