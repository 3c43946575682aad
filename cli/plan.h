// A batch's plan: a CSV file with a header row of field names and one row
// of values per pager; and which of its rows the service log holds as done.
#pragma once

#include <set>
#include <string>
#include <vector>

struct Plan {
  std::string path;                 // as the log names it: absolute
  std::vector<std::string> fields;  // the header row
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;  // the line of the file each row starts on
};

// Reads and checks the plan's shape: a header of distinct, non-empty names
// and rows of as many values. False with a message (file and line) if not.
bool plan_read(const std::string& file, Plan& plan, std::string& error);

// FIELD=VALUE for each of a row's cells; an empty cell leaves its field as it was.
std::vector<std::string> row_assignments(const Plan& plan, size_t row);
// "capcode A 1234567", or the row's first field where the plan has no capcode A.
std::string row_name(const Plan& plan, size_t row);
// The row as the service log identifies it: its assignments joined by ';'.
std::string row_values(const Plan& plan, size_t row);

// The rows (from 1) of the plan at plan_path that the log's text records as
// programmed: a batch-row line with result 0.
std::set<int> plan_rows_done(const std::string& log_text, const std::string& plan_path);

// The whole content of a file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string& text);
