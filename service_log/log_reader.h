// The service log read back, line by line: no cell ever holds a line end, so
// a line cut short or made unreadable (a full disk, a crash) costs that line
// alone, never the lines around it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service_log/csv.h"

struct LogLine {
  int number;  // the line of the file, from 1
  CsvRecord cells;
};

struct LogReading {
  CsvRecord header;
  std::vector<LogLine> lines;
  std::vector<int> passed_over;  // lines that are no whole record of the log

  // The cell of the column name: by the header, or for a column added since
  // the header was written, by the position kpap writes it at. "" if none.
  const std::string& cell(const LogLine& line, const char* name) const;
};

// Reads the log's text. False, with what is wrong, when it has no header
// naming the log's first columns.
bool service_log_parse(std::string_view text, LogReading& reading, std::string& error);

// One line of the log (without its line end) as its cells, each as it was
// before the log guarded it against spreadsheets; false when it is no
// whole record.
bool service_log_line_cells(std::string_view line, CsvRecord& cells);
