// A batch's plan: a CSV file with a header row of field names and one row
// of values per pager; each row's assignments and the values that identify
// it in the service log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service_log/log_store.h"
#include "settings/pager_settings.h"


struct Plan {
  std::string path;                 // as the log names it: absolute
  std::vector<std::string> fields;  // the header row
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;  // the line of the file each row starts on
};

// Reads and checks the plan's shape: a header of distinct, non-empty names
// and rows of as many values. False with a message (file and line, or the
// system's reason) if not. Only a regular file of at most 64 MiB, with lines
// of at most 1 MiB, is a plan. A signal that asks the command to end ends
// the reading: false with error "".
bool plan_read(const std::string& file, Plan& plan, std::string& error);
// The same for the plan's text, named file in the messages (plan.path stays "").
bool plan_parse(const std::string& file, std::string_view text, Plan& plan, std::string& error);

// FIELD=VALUE for each of the row's cells; an empty cell leaves its field as it was.
std::vector<std::string> plan_row_assignments(const Plan& plan, size_t row);

// The row as the log's row_values column holds it: each cell as FIELD=VALUE,
// the value as kpap show prints it (so 1001 and 0001001 are one value), as
// one CSV record without its line end. The cells must have passed the plan check.
std::string plan_row_values(const Plan& plan, size_t row);

// "capcode A 1001, Row one": capcode A and the user name where the plan
// has them, else the row's first field.
std::string plan_row_name(const Plan& plan, size_t row);

// Each row as the service log finds it: its values, and for lines written
// before the row_values column, its capcodes A-C and names as far as it sets them.
std::vector<RowKey> plan_row_keys(const Plan& plan);

// The whole content of a file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string& text);
