/*
 * Brings plan paths and row values into one form, so that they can be compared as plain strings.
 */
#include "service_log/log_names.h"

#include <algorithm>

#include "service_log/csv.h"

std::string plan_known_name(std::string_view plan) {
  size_t slash = plan.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? plan : plan.substr(slash + 1));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::string row_values_set(std::string_view values) {
  CsvTable table;
  std::string error;
  if (values.empty() || !csv_read(values, table, error) || table.records.size() != 1) return std::string(values);
  CsvRecord pairs;
  for (std::string& pair : table.records[0]) {
    size_t equals = pair.find('=');
    if (equals != std::string::npos && equals + 1 == pair.size()) continue;
    pairs.push_back(std::move(pair));
  }
  // Sorted by field name, so the order of the cells does not matter: "b=2,a=1" and "a=1,b=2" both
  // give a=1 and b=2, each followed by a line end.
  std::sort(pairs.begin(), pairs.end(), [](const std::string& a, const std::string& b) {
    return std::string_view(a).substr(0, a.find('=')) < std::string_view(b).substr(0, b.find('='));
  });
  std::string set;
  for (const std::string& pair : pairs) set += pair + '\n';
  return set;
}
