#include "cli/batch_report.h"

#include <cstdio>

#include "cli/encoding.h"
#include "cli/settings_view.h"
#include "service_log/service_log.h"
#include "settings/page_fields.h"
#include "platform/text_output.h"

namespace {

std::string result_json(int code, const std::string& text) {
  return "{\"code\": " + std::to_string(code) + ", \"text\": " + json_string(text) + "}";
}

void print_json_line(const std::string& members) {
  text_printf(stdout, "{%s}\n", members.c_str());
  std::fflush(stdout);
}

}  // namespace

void BatchReport::row_line(size_t row, const std::string& what, const OperationResult* result,
                           const PagerSettings* written) {
  ended_[row] = true;
  text_printf(stderr, "row %zu (%s): %s\n", row + 1, plan_row_name(plan_, row).c_str(), what.c_str());
  std::fflush(stderr);
  if (json_) {
    int code = written ? 0 : result && !result->ok() ? result_number(result->code) : -1;
    std::string members = "\"type\": \"row\", \"row\": " + std::to_string(row + 1) +
                          ", \"line\": " + std::to_string(plan_.lines[row]) +
                          ", \"result\": " + result_json(code, written ? "done" : what);
    if (written) members += ", \"esid\": " + std::to_string(written->esid);
    print_json_line(members);
  } else if (written) {
    text_printf(stdout, "%zu,%s\n", row + 1, esid_text(written->esid).c_str());
    std::fflush(stdout);
  }
}

void BatchReport::row_done(size_t row, const RowOutcome& outcome) {
  ++tally_.done;
  std::string what = "written and verified, ESID " + esid_text(outcome.record.esid);
  if (!outcome.message.empty()) what += "; " + outcome.message;
  row_line(row, what, nullptr, &outcome.record);
}

void BatchReport::row_skipped(size_t row, const std::string& why) {
  ++tally_.skipped;
  row_line(row, why.empty() ? "skipped" : "skipped: " + why, nullptr, nullptr);
}

void BatchReport::row_failed(size_t row, const RowOutcome& outcome) {
  ++tally_.failed;
  bool coded = !outcome.result.ok() && outcome.kind != RowOutcome::refused;
  std::string code = coded ? " (code " + std::to_string(result_number(outcome.result.code)) + ")" : "";
  row_line(row, "failed: " + outcome.message + code, &outcome.result, nullptr);
}

void BatchReport::summary(const std::vector<bool>& done_before) {
  tally_.done_before = 0;
  tally_.left = 0;
  for (size_t r = 0; r < plan_.rows.size(); ++r) {
    if (done_before[r])
      ++tally_.done_before;
    else if (!ended_[r])
      ++tally_.left;
  }
  std::string log = log_path_.empty() ? "none" : log_path_;
  text_printf(stderr, "%d done (%d before), %d skipped, %d failed, %d left; plan %s, log %s\n",
               tally_.done + tally_.done_before, tally_.done_before, tally_.skipped, tally_.failed, tally_.left,
               service_log_text(plan_.path).c_str(), service_log_text(log).c_str());
  std::fflush(stderr);
  if (json_)
    print_json_line("\"type\": \"summary\", \"done\": " + std::to_string(tally_.done + tally_.done_before) +
                    ", \"done_before\": " + std::to_string(tally_.done_before) +
                    ", \"skipped\": " + std::to_string(tally_.skipped) + ", \"failed\": " + std::to_string(tally_.failed) +
                    ", \"left\": " + std::to_string(tally_.left) + ", \"plan\": " + json_string(plan_.path) +
                    ", \"log\": " + json_string(log_path_));
}
