// Comma-separated values as RFC 4180 has them: fields separated by commas,
// records by line ends, a field holding a comma, a quote or a line end
// enclosed in quotes with each quote doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using CsvRecord = std::vector<std::string>;

struct CsvTable {
  std::vector<CsvRecord> records;
  std::vector<int> lines;  // the line each record starts on, from 1
};

// Reads a whole text. Records may end in CRLF or a lone LF, the last one also
// without; a UTF-8 byte-order mark at the start and lines that are wholly
// empty are passed over. False, with the line and what is wrong in error,
// when a quote is left open or stands where it may not.
bool csv_read(std::string_view text, CsvTable& table, std::string& error);

// One field as it must be written: as it is, or quoted.
std::string csv_field(std::string_view value);
// A record of fields, ended by CRLF.
std::string csv_record(const CsvRecord& fields);

// A cell that a spreadsheet would take for a formula (starting with =, +, -,
// @, a tab or a carriage return) gets a ' in front, as spreadsheets expect
// for text; csv_unguarded takes it off again for kpap's own readers.
std::string csv_guarded(std::string_view value);
std::string csv_unguarded(std::string_view cell);
