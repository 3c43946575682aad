// kpap batch: for each row of the plan the operator connects a pager, and a
// station programs it (fleet/row_routine.h). Each row's outcome goes to the service
// log, whose lines also let --resume pass over the rows already done.
#include "cli/batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch_report.h"
#include "cli/encoding.h"
#include "cli/bench.h"
#include "cli/cli.h"
#include "cli/file_commands.h"
#include "cli/pager_session.h"
#include "fleet/plan.h"
#include "fleet/plan_check.h"
#include "cli/settings_files.h"
#include "cli/settings_view.h"
#include "fleet/row_lines.h"
#include "fleet/row_log.h"
#include "fleet/row_routine.h"
#include "platform/help_text.h"
#include "platform/command_mode.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/text_output.h"
#include "service_log/log_store.h"
#include "service_log/service_log.h"
#include "settings/page_fields.h"

namespace {

enum class Answer { go, skip, stop, ended };

const char CONNECT_CHOICES[] = "Enter goes on, s skips, q stops";
const char FAILURE_CHOICES[] = "r retries, s skips, q stops (type the letter, then Enter)";

// The question on standard error; on a terminal what was typed before it is
// dropped first, so that an answer typed once it shows is never lost.
void ask(const std::string& question) {
  operator_discard_typed();
  text_printf(stderr, "%s", question.c_str());
  std::fflush(stderr);
}

// The operator's answer: at the connect prompt Enter alone goes on, after a
// failure only r does; anything else asks again.
Answer answer(bool after_failure) {
  std::string line;
  for (;;) {
    if (!operator_read_line(line)) return command_interrupted() ? Answer::stop : Answer::ended;
    std::string word = line;
    while (!word.empty() && word.back() == ' ') word.pop_back();
    if (word == "s" || word == "S") return Answer::skip;
    if (word == "q" || word == "Q") return Answer::stop;
    if (after_failure ? (word == "r" || word == "R") : line.empty()) return Answer::go;
    ask(std::string(after_failure ? FAILURE_CHOICES : CONNECT_CHOICES) + ": ");
  }
}

// The rows the service log holds as done, with a warning for each line it
// cannot read. A log that cannot be read at all stops the batch before any
// port is touched (false, said), unless again: then it is a warning, and no
// row counts as done.
bool rows_done_before(ServiceLog& log, const Plan& plan, bool again, std::vector<bool>& done) {
  done.assign(plan.rows.size(), false);
  const std::string consequence = again ? " (--again: the rows it holds as done are not checked)"
                                        : " (a batch needs it to know the rows done; --again runs without)";
  const std::string name = "service log " + service_log_text(log.name()) + ": ";
  log.warn = [&](const std::string& warning) { say(name + service_log_text(warning)); };
  std::string reason;
  std::vector<RowDone> found;
  bool read = log.begin({host_name(), service_log_run_id()}, reason) && log.rows_done(plan.path, plan_row_keys(plan), found, reason);
  log.warn = nullptr;
  if (!read) {
    say(name + service_log_text(reason) + consequence);
    return again;
  }
  for (size_t r = 0; r < found.size(); ++r) done[r] = found[r] != RowDone::no;
  return true;
}

// Ctrl-B breaks off the pager's waits while a row runs, where the operator's terminal can be taken.
class OperatorKeys {
 public:
  explicit OperatorKeys(PagerSession& session) : session_(session) { session.offer_ctrl_b(operator_keys_begin()); }
  ~OperatorKeys() {
    operator_keys_end();
    session_.offer_ctrl_b(false);
  }
  OperatorKeys(const OperatorKeys&) = delete;
  OperatorKeys& operator=(const OperatorKeys&) = delete;

 private:
  PagerSession& session_;
};

// kpap batch --dry-run: for each row the fields it sets that differ from the base.
int dry_run(const Plan& plan, const PagerSettings& base, bool json) {
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    if (command_interrupted()) return EXIT_FAILED;  // the command says so
    PagerSettings record = base;
    assignment_error(record, plan_row_assignments(plan, r));
    std::vector<const PageField*> fields = view_differences(base, record, false);
    if (json) {
      std::string members;
      for (const PageField* f : fields)
        members += std::string(members.empty() ? "" : ", ") + json_string(f->name) + ": " +
                   json_string(view_value(*f, record));
      text_printf(stdout, "{\"type\": \"row\", \"row\": %zu, \"line\": %d, \"sets\": {%s}}\n", r + 1, plan.lines[r],
                  members.c_str());
    } else {
      std::string sets;
      for (const PageField* f : fields) sets += std::string(sets.empty() ? "" : ", ") + f->name + "=" + view_value(*f, record);
      text_printf(stdout, "row %zu (line %d): %s\n", r + 1, plan.lines[r], sets.empty() ? "nothing to set" : sets.c_str());
    }
  }
  return EXIT_DONE;
}



}  // namespace
int command_batch(const CommandLine& line) {
  Plan plan;
  std::string error;
  if (!plan_read(line.operands[0], plan, error)) {
    if (error.empty()) return EXIT_FAILED;  // a signal ended the reading; the command says so
    say(error);
    return EXIT_USAGE;
  }
  PagerSettings base{};
  load_defaults(base);
  bool with_template = !line.template_file.empty();
  if (with_template && !load_settings_file(line.template_file, base)) return EXIT_FAILED;
  error = plan_check(plan, {with_template ? &base : nullptr, line.allow_duplicate_capcodes});
  if (command_interrupted()) return EXIT_FAILED;
  if (!error.empty()) {
    say(error);
    return EXIT_USAGE;
  }
  if (line.dry_run) return dry_run(plan, base, line.json);

  // The log is the batch's record and --resume's memory: no batch without it, unless turned off.
  std::string log_path = service_log_name(line.log);
  if (line.resume && log_path.empty()) {
    std::string off = !line.log.given ? help_log_off() : line.log.off ? "--no-log" : "--log " + line.log.where;
    say("--resume: there is no service log to resume from (" + off + " keeps none)");
    return EXIT_USAGE;
  }
  if (service_log_on(line.log) && !service_log_ready(error, line.log)) {
    say("service log " + service_log_text(error) + " (a batch needs its log; --no-log turns it off)");
    return EXIT_FAILED;
  }
  // The rows logged done: --resume passes them over; without it a pager holding one is still refused.
  std::vector<bool> logged_done(plan.rows.size(), false), done_before(plan.rows.size(), false);
  std::shared_ptr<ServiceLog> log = log_path.empty() ? nullptr : open_service_log(line.log);
  if (log && !rows_done_before(*log, plan, line.again, logged_done)) return EXIT_FAILED;
  size_t logged = 0;
  for (bool d : logged_done) logged += d;
  // Done rows run again by mistake would put a second pager on their capcodes.
  if (logged > 0 && !line.resume && !line.again) {
    say(service_log_text(plan.path) + ": " + std::to_string(logged) + " of " + std::to_string(plan.rows.size()) +
        " rows are done in the service log: --resume passes over them, --again programs them again on new pagers");
    return EXIT_USAGE;
  }
  if (line.resume) done_before = logged_done;

  RunRules rules;
  rules.plan = &plan;
  rules.base = with_template ? &base : nullptr;
  rules.logged_done = logged_done;
  if (line.auto_start || line.ports.size() > 1) {
    std::vector<size_t> rows;
    for (size_t r = 0; r < plan.rows.size(); ++r)
      if (!done_before[r]) rows.push_back(r);
    return run_bench(line, rules, rows, log.get());
  }
  PagerSession session(line);
  OperationResult opened = operation_open_port(session.session());
  if (!session.succeeded(opened)) return EXIT_FAILED;
  const std::string run = service_log_run_id(), station_port = line.port.empty() ? "COM1" : line.port;
  RunMemory memory;
  BatchReport report(plan, line.json, log_path);
  const size_t total = plan.rows.size();
  if (line.resume) {
    size_t before = 0;
    for (bool d : done_before) before += d;
    text_printf(stderr, "%zu of %zu rows done before, %zu left\n", before, total, total - before);
  }

  bool stopped = false;
  ServiceLog* store = log.get();
  // A row whose lines cannot be written stops the batch: a pager programmed
  // without its line would be programmed again by --resume.
  auto lines_kept = [&](RowLines& held, size_t row, const RowOutcome* programmed) {
    std::string reason;
    if (held.append(reason)) return true;
    const int32_t esid = programmed ? programmed->record.esid : 0;
    say("row " + std::to_string(row + 1) + " (" + plan_row_name(plan, row) + "): " +
        not_logged_text(programmed != nullptr, esid, store->name(), reason) + "; the batch stops");
    if (line.json)
      text_printf(stdout, "{\"type\": \"not_logged\", \"row\": %zu, %s\"reason\": %s}\n", row + 1,
                  programmed ? ("\"esid\": " + std::to_string(esid) + ", ").c_str() : "", json_string(reason).c_str());
    std::fflush(stdout);
    stopped = true;
    return false;
  };
  for (size_t row = 0; row < total && !stopped; ++row) {
    std::string pager = "Pager " + std::to_string(row + 1) + " of " + std::to_string(total);
    std::string name = plan_row_name(plan, row);
    if (done_before[row]) {
      text_printf(stderr, "%s (%s): done before, passed over\n", pager.c_str(), name.c_str());
      continue;
    }
    std::string values = plan_row_values(plan, row);
    ServiceLogContext& log = session.session().log;
    log.batch(plan.path, static_cast<int>(row + 1));
    log.bench(run, station_port, values);
    RowLines held(session.session(), store);
    bool connect = true;  // the operator is to connect a pager first
    for (;;) {
      Answer a = Answer::go;
      if (connect) {
        ask(pager + " (" + name + "): connect it and press Enter; s skips, q stops\n");
        a = answer(false);
        if (a == Answer::skip) {
          RowOutcome skipped;
          skipped.record = intended_settings(rules, row);
          log_row(session.session(), skipped, "skipped");
          report.row_skipped(row, "");
          lines_kept(held, row, nullptr);
          break;
        }
        if (a != Answer::go) {
          if (a == Answer::ended) say("end of input: the batch stops");
          stopped = true;
          break;
        }
      }
      RowOutcome outcome;
      {
        OperatorKeys keys(session);
        FixedRow given(row);
        outcome = link_run(session.session().link, program_row(session.session(), rules, memory, given));
      }
      session.clear_progress();  // the next line starts a line of its own
      if (outcome.kind == RowOutcome::done) {
        log_row(session.session(), outcome, outcome.returned ? "done" : "done; " + outcome.message);
        report.row_done(row, outcome);
        if (command_interrupted()) session.end_service_after(outcome.result);
        lines_kept(held, row, &outcome);
        break;
      }
      if (outcome.kind == RowOutcome::same_pager) {
        report.same_pager(row, outcome);
        if (!lines_kept(held, row, nullptr) || command_interrupted()) break;
        connect = true;
        continue;
      }
      if (outcome.kind == RowOutcome::interrupted || command_interrupted()) {
        session.end_service_after(outcome.result);
        log_row(session.session(), outcome, "interrupted");
        report.row_interrupted(row, outcome);
        lines_kept(held, row, nullptr);
        break;
      }
      if (outcome.kind == RowOutcome::refused) {
        log_row(session.session(), outcome, "failed: " + outcome.message);
        report.row_failed(row, outcome);
        lines_kept(held, row, nullptr);
        break;
      }
      // The attempt's lines before the question: nothing is held while the operator thinks.
      if (!lines_kept(held, row, nullptr)) {
        session.end_service_after(outcome.result);
        break;
      }
      ask(pager + " failed: " + outcome.message + row_pager_held(outcome) + "\n" + FAILURE_CHOICES + "\n");
      a = answer(true);
      if (a == Answer::go) {
        // The attempt keeps its line: the pager it failed on (perhaps half written) is named in the log.
        log_row(session.session(), outcome, "failed: " + outcome.message);
        connect = false;
        continue;
      }
      session.end_service_after(outcome.result);
      if (command_interrupted()) {
        log_row(session.session(), outcome, "interrupted");
        report.row_interrupted(row, outcome);
      } else if (a == Answer::skip) {
        log_row(session.session(), outcome, "skipped: " + outcome.message);
        report.row_skipped(row, outcome.message, &outcome);
      } else {
        if (a == Answer::ended) say("end of input: the batch stops");
        log_row(session.session(), outcome, "stopped: " + outcome.message);
        report.row_failed(row, outcome);
        stopped = true;
      }
      lines_kept(held, row, nullptr);
      break;
    }
    log.batch("", 0);
    if (command_interrupted()) break;
  }
  report.summary(done_before);
  session.session().log.bench("", "", "");
  if (command_interrupted()) {
    say(command_interrupt_text());
    return EXIT_INTERRUPTED;
  }
  const BatchTally& t = report.tally();
  return !stopped && t.skipped == 0 && t.failed == 0 ? EXIT_DONE : EXIT_FAILED;
}
