// A bench station's state as the front end shows it, and the run's totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct StationView {
  int number = 0;         // from 1, as the operator types it
  std::string port;       // as given
  std::string row;        // "row 7 (capcode A 1000055, UNIT 7)", "" with no row under way
  std::string step;       // "Writing options: Bank 3", "waiting for a pager", ...
  int64_t step_ms = 0;    // time spent in the step
  std::string last;       // the last row's result
  int done = 0;           // pagers this station programmed
  size_t row_number = 0;  // the row under way, from 1; 0 none
};

struct BenchTotals {
  size_t done = 0, failed = 0, left = 0;
  int64_t elapsed_ms = 0;  // since the first row began
};
