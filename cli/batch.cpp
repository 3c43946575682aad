// kpap batch: for each row of the plan the operator connects a pager; it is
// put into service mode and read (F5), given the template's settings (F1)
// and the row's fields (as kpap set would), written and verified (F4), and
// returned to operation mode (F6). Each row's outcome goes to the service
// log, whose lines also let --resume pass over the rows already done.
#include "cli/batch.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/bench.h"
#include "cli/cli.h"
#include "cli/file_commands.h"
#include "cli/pager_session.h"
#include "cli/plan.h"
#include "cli/settings_files.h"
#include "platform/command_mode.h"
#include "platform/text_output.h"
#include "service_log/service_log.h"
#include "settings/page_fields.h"

namespace {

enum class Answer { go, skip, stop };

struct RowOutcome {
  bool done = false;
  int code = -1;        // the failing operation's result code; -1 none (skipped, a value refused)
  std::string message;  // what failed, for the operator and the log
  PagerSettings record{};
};

// The plan's own trouble, before any pager is touched: a column that names
// no field kpap set takes, or a value the field refuses.
bool check_plan(const Plan& plan, const PagerSettings& base, std::string& error) {
  for (const std::string& name : plan.fields) {
    const PageField* field = find_page_field(name);
    if (!field || field->kind == FieldKind::esid) {
      error = plan.path + ": column '" + name + "' is not a field kpap set takes (kpap --list-fields names them)";
      return false;
    }
  }
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    PagerSettings record = base;
    if (base.rate_fixed) record.rate_fixed = 0;  // the pager decides; the row is checked again at its turn
    std::string refused = assignment_error(record, row_assignments(plan, r));
    if (!refused.empty()) {
      error = plan.path + ": line " + std::to_string(plan.lines[r]) + ": " + refused;
      return false;
    }
  }
  return true;
}

void ask(const std::string& question) {
  text_printf(stderr, "%s", question.c_str());
  std::fflush(stderr);
}

// The operator's answer; at the end of the input, or on a signal, stop.
Answer answer(bool after_failure) {
  std::string line;
  for (;;) {
    if (!operator_read_line(line)) return Answer::stop;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line == "s" || line == "S") return Answer::skip;
    if (line == "q" || line == "Q") return Answer::stop;
    if (line.empty() || (after_failure && (line == "r" || line == "R"))) return Answer::go;
    ask(after_failure ? "r retries, s skips, q stops: " : "Enter goes on, s skips, q stops: ");
  }
}

bool step(const OperationResult& result, RowOutcome& outcome) {
  if (result.ok()) return true;
  outcome.code = result_number(result.code);
  outcome.message = failure_message(result);
  return false;
}

RowOutcome program_row(Session& session, const Plan& plan, size_t row, const PagerSettings* templ) {
  RowOutcome outcome;
  PagerSettings& record = outcome.record;
  load_defaults(record);
  OptionImage image;
  if (!step(operation_service_on(session, record, image), outcome)) return outcome;
  if (templ) record = *templ;
  std::string refused = assignment_error(record, row_assignments(plan, row));
  if (!refused.empty()) {
    outcome.message = refused;
    return outcome;
  }
  if (!step(operation_write(session, record, image), outcome)) return outcome;
  if (!step(operation_service_off(session), outcome)) return outcome;
  outcome.done = true;
  return outcome;
}

void log_row(PagerSession& session, const RowOutcome& outcome, const std::string& text) {
  ServiceLogEntry entry;
  entry.operation = "batch-row";
  entry.device = session.device();
  entry.code = outcome.done ? 0 : outcome.code;
  entry.code_known = outcome.done || outcome.code >= 0;
  entry.text = text;
  if (outcome.done) service_log_take(entry, outcome.record);
  service_log_write(session.session().log, entry);
}

}  // namespace

int command_batch(const CommandLine& line) {
  Plan plan;
  std::string error;
  if (!plan_read(line.operands[0], plan, error)) {
    say(error);
    return EXIT_USAGE;
  }
  PagerSettings base{};
  load_defaults(base);
  bool with_template = !line.template_file.empty();
  if (with_template && !load_settings_file(line.template_file, base)) return EXIT_FAILED;
  if (!check_plan(plan, base, error)) {
    say(error);
    return EXIT_USAGE;
  }
  std::set<int> done_before;
  if (line.resume) {
    std::string log_path = service_log_path();
    if (log_path.empty()) {
      say("--resume needs the service log, and KPAP_LOG= keeps none");
      return EXIT_USAGE;
    }
    std::string log_text;
    if (read_whole_file(log_path, log_text)) done_before = plan_rows_done(log_text, plan.path);
  }

  if (line.auto_start || line.ports.size() > 1) {
    std::vector<size_t> rows;
    for (size_t r = 0; r < plan.rows.size(); ++r)
      if (!done_before.count(static_cast<int>(r + 1))) rows.push_back(r);
    return run_bench(line, plan, base, with_template, rows);
  }
  PagerSession session(line);
  const int total = static_cast<int>(plan.rows.size());
  bool all_done = true;
  for (int n = 1; n <= total; ++n) {
    size_t row = static_cast<size_t>(n - 1);
    std::string pager = "Pager " + std::to_string(n) + " of " + std::to_string(total);
    if (done_before.count(n)) {
      text_printf(stderr, "%s (%s): done before, passed over\n", pager.c_str(), row_name(plan, row).c_str());
      continue;
    }
    ask(pager + " (" + row_name(plan, row) + "): connect it and press Enter; s skips, q stops\n");
    Answer a = answer(false);
    session.session().log.batch(plan.path, n);
    if (a != Answer::go) {
      all_done = false;
      if (a == Answer::skip) {
        log_row(session, RowOutcome{}, "skipped");
        continue;
      }
      break;
    }
    for (;;) {
      RowOutcome outcome = program_row(session.session(), plan, row, with_template ? &base : nullptr);
      session.clear_progress();  // the next question starts a line of its own
      if (outcome.done) {
        log_row(session, outcome, "done");
        text_printf(stdout, "%d,%s\n", n, esid_text(outcome.record.esid).c_str());
        std::fflush(stdout);
        break;
      }
      if (command_interrupted()) {
        log_row(session, outcome, "interrupted");
        session.session().log.batch("", 0);
        say("interrupted");
        return EXIT_INTERRUPTED;
      }
      ask(pager + " failed: " + outcome.message + "\nr retries, s skips, q stops\n");
      a = answer(true);
      if (a == Answer::go) continue;
      all_done = false;
      log_row(session, outcome, (a == Answer::skip ? "skipped: " : "stopped: ") + outcome.message);
      break;
    }
    session.session().log.batch("", 0);
    if (a == Answer::stop) break;
  }
  session.session().log.batch("", 0);
  if (command_interrupted()) {
    say("interrupted");  // while the batch waited for the operator
    return EXIT_INTERRUPTED;
  }
  return all_done ? EXIT_DONE : EXIT_FAILED;
}
