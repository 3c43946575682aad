// Any text as a batch's plan: it is refused with its reason or read into
// rows of as many values as the header names distinct fields, record for
// record as one reading of the whole CSV gives them; what the batch makes of
// a row (its assignments, its logged values and name, the plan check) holds.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fleet/plan.h"
#include "fleet/plan_check.h"
#include "service_log/csv.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

constexpr size_t ROWS_LOOKED_AT = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Plan plan;
  std::string error;
  CsvTable whole;
  std::string whole_error;
  const bool csv = csv_read(text, whole, whole_error);
  if (!plan_parse("fuzz.csv", text, plan, error)) {
    if (error.rfind("fuzz.csv: ", 0) != 0) fuzz_fail("a refused plan without its name and reason", error);
    if (!csv && error != "fuzz.csv: " + whole_error) fuzz_fail("read in pieces, another fault than read whole", error);
    return 0;
  }
  fuzz_check(csv, "a plan that one reading of its CSV refuses");
  fuzz_check(!plan.rows.empty() && whole.records.size() == plan.rows.size() + 1, "not every record a row");
  fuzz_check(whole.records[0] == plan.fields, "the header is not the fields");
  std::set<std::string> names(plan.fields.begin(), plan.fields.end());
  fuzz_check(names.size() == plan.fields.size() && !names.count(""), "fields empty or named twice");
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    fuzz_check(plan.rows[r] == whole.records[r + 1] && plan.lines[r] == whole.lines[r + 1], "a row unlike its record");
    fuzz_check(plan.rows[r].size() == plan.fields.size(), "a row of another width");
  }
  plan.path = "/fuzz.csv";
  for (size_t r = 0; r < plan.rows.size() && r < ROWS_LOOKED_AT; ++r) {
    size_t set = 0;
    for (const std::string& cell : plan.rows[r]) set += !cell.empty();
    fuzz_check(plan_row_assignments(plan, r).size() == set, "an assignment for an empty cell, or none for a value");
    fuzz_check(!plan_row_values(plan, r).empty(), "a row without its logged values");
    plan_row_name(plan, r);
  }
  plan_check(plan, {});
  return 0;
}
