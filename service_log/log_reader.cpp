/*
 * Splits the log's text into lines and each line into cells, for readers that want the lines
 * themselves. service_log_parse takes the first line that is not empty as the header and sorts the
 * rest into lines and passed_over; LogReading::cell then finds a cell by its column's name.
 */
#include "service_log/log_reader.h"

#include "service_log/service_log.h"

bool service_log_line_cells(std::string_view text, CsvRecord& cells) {
  CsvTable table;
  std::string ignored;
  // Each line is parsed as a CSV text of its own, so an open quote in a torn line cannot swallow
  // the next one.
  if (!csv_read(text, table, ignored) || table.records.size() != 1) return false;
  cells = std::move(table.records[0]);
  for (std::string& cell : cells) cell = csv_unguarded(cell);  // as written, before the formula guard
  return true;
}

const std::string& LogReading::cell(const LogLine& line, const char* name) const {
  static const std::string none;
  const std::vector<std::string>& columns = service_log_columns();
  size_t at = header.size();
  for (size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) at = i;
  // A line may be longer than an old header: under a header of 18 names, the nineteenth column is
  // found at index 18.
  if (at == header.size())
    for (size_t i = header.size(); i < columns.size(); ++i)
      if (columns[i] == name) at = i;
  return at < line.cells.size() ? line.cells[at] : none;
}

bool service_log_parse(std::string_view text, LogReading& reading, std::string& error) {
  reading = {};
  const std::vector<std::string>& columns = service_log_columns();
  int number = 0;
  bool have_header = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Empty lines count too, so the numbers match the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    CsvRecord cells;
    bool whole = service_log_line_cells(line, cells);
    if (!have_header) {
      // The header names the columns from the first on, as kpap wrote them.
      if (!whole || cells.empty() || cells.size() > columns.size() ||
          !std::equal(cells.begin(), cells.end(), columns.begin())) {
        error = "line " + std::to_string(number) + " is not the service log's header";
        return false;
      }
      reading.header = std::move(cells);
      have_header = true;
      continue;
    }
    // A line shorter than the header, or longer than any kpap writes, is torn.
    if (!whole || cells.size() < reading.header.size() || cells.size() > columns.size()) {
      // Noted by number and skipped; the reading still succeeds.
      reading.passed_over.push_back(number);
      continue;
    }
    reading.lines.push_back({number, std::move(cells)});
  }
  if (!have_header) {
    error = "no header";
    return false;
  }
  return true;
}
