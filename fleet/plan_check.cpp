#include "fleet/plan_check.h"

#include <map>

#include "operations/field_text.h"
#include "operations/operations.h"
#include "platform/command_mode.h"
#include "settings/page_fields.h"

namespace {

constexpr size_t ROWS_PER_SIGNAL_LOOK = 4096;  // rows checked between two looks for a signal

bool sets(const Plan& plan, size_t row, const char* field) {
  for (size_t j = 0; j < plan.fields.size(); ++j)
    if (plan.fields[j] == field && !plan.rows[row][j].empty()) return true;
  return false;
}

std::string column_refusal(const Plan& plan) {
  for (const std::string& name : plan.fields) {
    const PageField* field = find_page_field(name);
    if (!field || field->kind == FieldKind::esid)
      return "column '" + name + "' is not a field kpap set takes (kpap --list-fields names them)";
  }
  return "";
}

}  // namespace

std::string frame_refusal(const PagerSettings& record) {
  if (frames_agree(record)) return "";
  const int frame = capcode_frame(record.capcode_a);
  std::string text = "capcode A " + std::to_string(record.capcode_a) + " is frame " + std::to_string(frame);
  const struct {
    const char* name;
    int32_t capcode;
  } others[] = {{"B", record.capcode_b}, {"C", record.capcode_c}, {"D", record.capcode_d}};
  for (const auto& other : others)
    if (capcode_frame(other.capcode) != frame)
      text += std::string(", capcode ") + other.name + " " + std::to_string(other.capcode) + " frame " +
              std::to_string(capcode_frame(other.capcode));
  return text;
}

std::string plan_check(const Plan& plan, const PlanCheck& check) {
  std::string refused = column_refusal(plan);
  if (!refused.empty()) return plan.path + ": " + refused;
  PagerSettings start{};
  load_defaults(start);
  std::map<int32_t, int> capcode_a_lines;
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    if (r % ROWS_PER_SIGNAL_LOOK == 0 && command_interrupted()) return "";
    const std::string line = plan.path + ": line " + std::to_string(plan.lines[r]) + ": ";
    PagerSettings record = check.base ? *check.base : start;
    record.rate_fixed = 0;  // the pager decides; the row is checked again at its turn
    refused = assignment_error(record, plan_row_assignments(plan, r));
    if (!refused.empty()) return line + refused;
    // Without a template the pager's own capcodes fill in what the row leaves out.
    bool frames_known = check.base || (sets(plan, r, "capcode_a") && sets(plan, r, "capcode_b") && sets(plan, r, "capcode_c"));
    if (frames_known && !(refused = frame_refusal(record)).empty()) return line + refused;
    if (!sets(plan, r, "capcode_a") || check.allow_duplicate_capcodes) continue;
    auto [earlier, fresh] = capcode_a_lines.emplace(record.capcode_a, plan.lines[r]);
    if (!fresh)
      return line + "capcode A " + std::to_string(record.capcode_a) + " is also on line " +
             std::to_string(earlier->second) + ": an individual address belongs to one pager (--allow-duplicate-capcodes allows it)";
  }
  return "";
}
