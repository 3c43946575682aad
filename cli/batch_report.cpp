/*
 * Turns the outcome of each batch row into text for the operator and, on request, JSON objects,
 * one to a line. The row methods of the report adjust a shared tally, then pass through one
 * routine that marks the row ended and writes it to both streams. The summary comes last, because
 * it derives the rows left from those marks and the exit status from the finished tally. The free
 * functions hold no state of their own, so the bench front end builds its objects with them too.
 */
#include "cli/batch_report.h"

#include <cstdio>

#include "cli/cli.h"
#include "cli/encoding.h"
#include "cli/settings_view.h"
#include "service_log/service_log.h"
#include "settings/page_fields.h"
#include "platform/command_mode.h"
#include "platform/text_output.h"

namespace {

std::string result_json(int code, const std::string& text) {
  return "{\"code\": " + std::to_string(code) + ", \"text\": " + json_string(text) + "}";
}

void print_json(const std::string& line) {
  // The line goes through "%s" because plan names and messages may hold a percent sign, which
  // would be read as a format.
  text_printf(stdout, "%s", line.c_str());
  std::fflush(stdout);
}

}  // namespace

// Rows count from 0 in the code and from 1 in the output, so row 0 is written as "row": 1. The
// pager text is inserted as it stands and must already be valid JSON; an empty one leaves the
// member out, while a missing ESID is written as null.
std::string batch_row_json(const Plan& plan, size_t row, int code, const std::string& text, const int32_t* esid,
                           int station, const std::string& pager) {
  std::string members = "\"type\": \"row\"";
  if (station) members += ", \"station\": " + std::to_string(station);
  members += ", \"row\": " + std::to_string(row + 1) + ", \"line\": " + std::to_string(plan.lines[row]) +
             ", \"result\": " + result_json(code, text);
  members += ", \"esid\": " + (esid ? std::to_string(*esid) : std::string("null"));
  if (!pager.empty()) members += ", \"pager\": " + pager;
  return "{" + members + "}\n";
}

std::string batch_summary_json(const BatchTally& tally, const std::string& plan, const std::string& log) {
  // Each count brings its own leading comma, so it can only follow an earlier member.
  auto count = [](const char* name, int n) { return ", \"" + std::string(name) + "\": " + std::to_string(n); };
  // "done" is the sum of all three sources: 3 by this run, 1 by other runs and 2 before give 6,
  // with "done_this_run" 3.
  return "{\"type\": \"summary\"" + count("done", tally.done + tally.done_by_other_runs + tally.done_before) +
         count("done_this_run", tally.done) + count("done_by_other_runs", tally.done_by_other_runs) +
         count("done_before", tally.done_before) + count("failed", tally.failed) + count("retried", tally.retried) +
         count("skipped", tally.skipped) + count("interrupted", tally.interrupted) + count("left", tally.left) +
         ", \"result\": " + result_json(tally.status, tally.result_text) + ", \"plan\": " + json_string(plan) +
         ", \"log\": " + json_string(log) + "}\n";
}

// An interruption outranks the counts. Otherwise one row left over is enough for EXIT_FAILED, even
// with nothing failed or skipped.
int batch_status(const BatchTally& tally, size_t rows) {
  if (command_interrupted()) return command_interrupt_status();
  bool all_done = static_cast<size_t>(tally.done + tally.done_by_other_runs + tally.done_before) == rows;
  return all_done && tally.failed == 0 && tally.skipped == 0 ? EXIT_DONE : EXIT_FAILED;
}

// Reads tally.status, so the status must be set before this is called. Failed rows are named ahead
// of skipped ones, and "rows left" remains when neither occurred.
std::string batch_result_text(const BatchTally& tally) {
  if (command_interrupted()) return command_interrupt_text();
  if (tally.status == EXIT_DONE) return "every row done";
  return tally.failed ? "rows failed" : tally.skipped ? "rows skipped" : "rows left";
}

std::string pager_json(const PagerSettings& pager, const bool known[5]) {
  const int32_t capcodes[3] = {pager.capcode_a, pager.capcode_b, pager.capcode_c};
  const char* const capcode_names[3] = {"capcode_a", "capcode_b", "capcode_c"};
  std::string members;
  for (int i = 0; i < 3; ++i)
    members += std::string(i ? ", " : "") + "\"" + capcode_names[i] + "\": " +
               (known[i] ? std::to_string(capcodes[i]) : std::string("null"));
  members += ", \"customer_name\": " + (known[3] ? json_pc_bytes(pager.customer_name, NAME_LENGTH) : std::string("null"));
  members += ", \"user_name\": " + (known[4] ? json_pc_bytes(pager.user_name, NAME_LENGTH) : std::string("null"));
  return "{" + members + "}";
}

// The pointer leads into outcome and is valid only as long as outcome is.
const int32_t* row_pager_esid(const RowOutcome& outcome) {
  if (outcome.kind == RowOutcome::done) return &outcome.record.esid;
  return outcome.read ? &outcome.pager.esid : nullptr;
}

std::string row_pager_json(const RowOutcome& outcome) {
  if (outcome.kind == RowOutcome::done || !outcome.read) return "";
  // After a broken-off write the earlier reading may no longer hold, so the after-write state is
  // used, with its own flags for what is known.
  if (outcome.after_write) return pager_json(outcome.after_write->settings, outcome.after_write->known);
  const bool known[5] = {true, true, true, true, true};
  return pager_json(outcome.pager, known);
}

std::string row_pager_held(const RowOutcome& outcome) {
  return outcome.after_write ? " (the pager holds " + outcome.after_write->text + ")" : "";
}

void BatchReport::row_line(size_t row, const std::string& what, const OperationResult* result,
                           const PagerSettings* written, const RowOutcome* failed) {
  // Marked for every ending, so that summary() does not count this row as left.
  ended_[row] = true;
  text_printf(stderr, "row %zu (%s): %s\n", row + 1, plan_row_name(plan_, row).c_str(), what.c_str());
  std::fflush(stderr);
  if (json_) {
    // A written row gives 0 and a failed result its own number; -1 stands for an ending without a
    // failed result, such as a skip.
    int code = written ? 0 : result && !result->ok() ? result_number(result->code) : -1;
    const int32_t* esid = written ? &written->esid : failed ? row_pager_esid(*failed) : nullptr;
    print_json(batch_row_json(plan_, row, code, written ? "done" : what, esid, 0,
                              failed ? row_pager_json(*failed) : ""));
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

void BatchReport::row_skipped(size_t row, const std::string& why, const RowOutcome* outcome) {
  ++tally_.skipped;
  // What the pager holds is added only when a reason is given; an empty reason yields plain
  // "skipped".
  row_line(row, why.empty() ? "skipped" : "skipped: " + why + (outcome ? row_pager_held(*outcome) : ""), nullptr,
           nullptr, outcome);
}

void BatchReport::row_failed(size_t row, const RowOutcome& outcome) {
  ++tally_.failed;
  // A refusal is told by its message alone, with no code in the text.
  bool coded = !outcome.result.ok() && outcome.kind != RowOutcome::refused;
  std::string code = coded ? " (code " + std::to_string(result_number(outcome.result.code)) + ")" : "";
  row_line(row, "failed: " + outcome.message + code + row_pager_held(outcome), &outcome.result, nullptr, &outcome);
}

void BatchReport::row_interrupted(size_t row, const RowOutcome& outcome) {
  ++tally_.interrupted;
  row_line(row, "interrupted" + row_pager_held(outcome), &outcome.result, nullptr, &outcome);
}

// Does not go through row_line() or touch the tally, so the row is not marked ended and can still
// be reported later.
void BatchReport::same_pager(size_t row, const RowOutcome& outcome) {
  std::string text = "This is the pager of row " + std::to_string(outcome.same_as_row + 1) + " (ESID " +
                     esid_text(outcome.record.esid) + "): connect the next pager";
  text_printf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (json_) print_json(batch_row_json(plan_, row, -1, text, &outcome.record.esid));
}

// done_before needs an entry for each plan row. Both counts restart from zero; of 10 rows with 4
// done before and 3 others ended now, 3 are left.
void BatchReport::summary(const std::vector<bool>& done_before) {
  tally_.done_before = 0;
  tally_.left = 0;
  for (size_t r = 0; r < plan_.rows.size(); ++r) {
    if (done_before[r])
      ++tally_.done_before;
    else if (!ended_[r])
      ++tally_.left;
  }
  // Status first, since the result text is chosen from it.
  tally_.status = batch_status(tally_, plan_.rows.size());
  tally_.result_text = batch_result_text(tally_);
  std::string log = log_path_.empty() ? "none" : log_path_;
  std::string interrupted = tally_.interrupted ? ", " + std::to_string(tally_.interrupted) + " interrupted" : "";
  text_printf(stderr, "%d done (%d before), %d skipped, %d failed%s, %d left; plan %s, log %s\n",
               tally_.done + tally_.done_before, tally_.done_before, tally_.skipped, tally_.failed, interrupted.c_str(),
               tally_.left, service_log_text(plan_.path).c_str(), service_log_text(log).c_str());
  std::fflush(stderr);
  if (json_) print_json(batch_summary_json(tally_, plan_.path, log_path_));
}
