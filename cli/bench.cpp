// The bench's front end: the board (or a line per event) on standard error,
// the row lines or JSON objects on standard output, and the operator's
// words, around the fleet's bench (fleet/bench.h).
#include "cli/bench.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "cli/batch_report.h"
#include "cli/bench_board.h"
#include "cli/board.h"
#include "cli/board_tally.h"
#include "cli/cli.h"
#include "cli/encoding.h"
#include "cli/pager_session.h"
#include "cli/settings_files.h"
#include "fleet/bench.h"
#include "platform/command_mode.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/text_output.h"
#include "settings/page_fields.h"

namespace {

constexpr int64_t BOARD_SECOND_MS = 1000;  // the board's seconds go on while nothing else happens
constexpr int DEFAULT_COLUMNS = 80;       // a terminal that tells no width

BoardTally::End end_of(const RowOutcome& outcome) {
  switch (outcome.kind) {
    case RowOutcome::done: return BoardTally::End::done;
    case RowOutcome::interrupted: return BoardTally::End::interrupted;
    case RowOutcome::refused: return BoardTally::End::refused;
    default: return command_interrupted() ? BoardTally::End::interrupted : BoardTally::End::failed;
  }
}

// A board redrawn in place needs a terminal that moves its cursor.
bool board_live() {
  const char* term = std::getenv("TERM");
  return error_is_terminal() && term && *term && std::string(term) != "dumb";
}

class BenchFront : public BenchObserver, public BenchInput {
 public:
  BenchFront(const CommandLine& line, const Plan& plan, size_t done_before)
      : line_(line), plan_(plan), board_(stderr, board_live()), done_before_(done_before) {}

  // ---- BenchObserver ----
  void message(const std::string& text) override { board_.message(text); }
  void step(const Bench& bench, const BenchStation& station, bool new_step) override;
  void row_ended(const Bench& bench, const BenchStation& station, const RowOutcome& outcome) override;
  void not_logged(const Bench& bench, const BenchStation& station, const RowOutcome& outcome,
                  const std::string& text) override;
  void taken_over(const Bench& bench, const BenchStation& station, size_t row, const OpenClaim& ended) override;
  void idle(const Bench& bench) override;
  int64_t next_idle_ms() const override {
    return board_.live() ? clock_ms() + BOARD_SECOND_MS - clock_ms() % BOARD_SECOND_MS : -1;
  }

  // ---- BenchInput ----
  bool operator_stops(Bench& bench) override;
  bool watch(bool on) override { return operator_watch(on); }

  int finish(const Bench& bench);

 private:
  void operator_said(Bench& bench, const std::string& text);

  BoardView board_view(const Bench& bench, int64_t now) const;

  const CommandLine& line_;
  const Plan& plan_;
  BoardOutput board_;
  size_t done_before_;
  BoardTally tally_;
  std::map<int, size_t> rows_seen_;  // the row each station was last seen on
  bool input_ended_ = false;
};

BoardView BenchFront::board_view(const Bench& bench, int64_t now) const {
  BoardView view;
  for (const StationView& v : bench.views(now)) {
    BoardStation s;
    s.number = v.number;
    s.port = v.port;
    s.step = v.step;
    s.step_ms = v.step_ms;
    s.row = v.row_number;
    s.done = v.done;
    view.stations.push_back(tally_.completed(s));
  }
  BenchTotals totals = bench.totals(now);
  view.totals = tally_.totals();
  view.totals.done_before = done_before_;
  view.totals.left = totals.left;
  view.totals.elapsed_ms = totals.elapsed_ms;
  return view;
}

void BenchFront::step(const Bench& bench, const BenchStation& station, bool new_step) {
  size_t& seen = rows_seen_[station.number()];
  if (station.row_number() && station.row_number() != seen) tally_.row_started(station.number());
  seen = station.row_number();
  if (line_.json && new_step) {
    text_fputs(step_json(station.view(clock_ms()), station.row_number()).c_str(), stdout);
    std::fflush(stdout);
  }
  if (!board_.live()) {
    if (new_step) board_.message(event_line(station.view(clock_ms())));
    return;
  }
  idle(bench);
}

void BenchFront::row_ended(const Bench&, const BenchStation& station, const RowOutcome& outcome) {
  const size_t row = *outcome.row;
  const bool done = outcome.kind == RowOutcome::done;
  tally_.row_ended(station.number(), row, "row " + std::to_string(row + 1) + " (" + plan_row_name(plan_, row) + ")",
                   end_of(outcome), outcome.message, clock_ms());
  if (line_.json) {
    int code = done ? 0 : outcome.kind == RowOutcome::refused ? -1 : result_number(outcome.result.code);
    text_printf(stdout, "%s", batch_row_json(plan_, row, code, done ? "done" : outcome.message,
                                             row_pager_esid(outcome), station.number(), row_pager_json(outcome))
                                  .c_str());
  } else if (done) {
    text_printf(stdout, "%zu,%s\n", row + 1, esid_text(outcome.record.esid).c_str());
  }
  std::fflush(stdout);
}

void BenchFront::not_logged(const Bench&, const BenchStation& station, const RowOutcome& outcome,
                            const std::string& text) {
  std::string row = outcome.row ? "row " + std::to_string(*outcome.row + 1) + " (" + plan_row_name(plan_, *outcome.row) + "): " : "";
  message("station " + std::to_string(station.number()) + " (" + station.port() + "): " + row + text + "; the run stops");
  if (line_.json) {
    std::string members = "\"type\": \"not_logged\", \"station\": " + std::to_string(station.number());
    if (outcome.row) members += ", \"row\": " + std::to_string(*outcome.row + 1);
    if (outcome.kind == RowOutcome::done) members += ", \"esid\": " + std::to_string(outcome.record.esid);
    text_printf(stdout, "{%s, \"reason\": %s}\n", members.c_str(), json_string(text).c_str());
    std::fflush(stdout);
  }
}

void BenchFront::taken_over(const Bench&, const BenchStation& station, size_t row, const OpenClaim& ended) {
  message("row " + std::to_string(row + 1) + ": taken over from an ended run (station " + service_log_text(ended.station) +
          ", device " + service_log_text(ended.device) + ", row " + std::to_string(ended.row) +
          "): possibly written: check that pager before use");
  if (line_.json) {
    text_printf(stdout,
                "{\"type\": \"taken_over\", \"station\": %d, \"row\": %zu, \"ended_run\": %s, \"ended_station\": %s, "
                "\"ended_device\": %s, \"ended_row\": %d, \"text\": \"possibly written: check that pager before use\"}\n",
                station.number(), row + 1, json_string(ended.run).c_str(), json_string(ended.station).c_str(),
                json_string(ended.device).c_str(), ended.row);
    std::fflush(stdout);
  }
}

void BenchFront::idle(const Bench& bench) {
  if (!board_.live()) return;
  int64_t now = clock_ms();
  // The last column is left free: a line that fills it leaves the cursor
  // waiting to wrap, where erasing the rest of the row takes its last character.
  int columns = error_terminal_columns(), rows = error_terminal_rows();
  board_.show(board_lines(board_view(bench, now), static_cast<size_t>((columns > 0 ? columns : DEFAULT_COLUMNS) - 1),
                          static_cast<size_t>(rows > 0 ? rows : 0)));
}

// Without --auto, "N" starts station N, "N r" and "N s" answer its failure;
// a line for no station, or one the station does not ask for, is said so.
void BenchFront::operator_said(Bench& bench, const std::string& text) {
  size_t end = 0;
  int number = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9' && number < 1000) number = number * 10 + (text[end++] - '0');
  std::string rest = text.substr(end);
  while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
  char what = rest.empty() ? BenchStation::GO : rest == "r" || rest == "R" ? BenchStation::RETRY
              : rest == "s" || rest == "S" ? BenchStation::SKIP : 0;
  if (end == 0 || number < 1 || static_cast<size_t>(number) > bench.station_count() || !what) {
    message("type a station's number (1 to " + std::to_string(bench.station_count()) +
            ") once its pager is in; N r, N s after a failure; q stops");
    return;
  }
  if (bench.command(number, what)) return;
  std::string n = std::to_string(number);
  std::vector<StationView> views = bench.views(clock_ms());
  const StationView& station = views[static_cast<size_t>(number - 1)];
  if (what != BenchStation::GO)
    message("station " + n + " has no failed row to retry or skip");
  else if (station.step.rfind("waiting for " + n + " r", 0) == 0)
    message("station " + n + " waits for " + n + " r or " + n + " s");
  else
    message("station " + n + " is busy: type " + n + " when its pager is connected");
}

// q (or Q) on a line of its own stops the bench; with several stations
// without --auto the other lines go to the stations.
bool BenchFront::operator_stops(Bench& bench) {
  std::string text;
  bool ended = false;
  while (!input_ended_ && operator_poll_line(text, ended)) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text == "q" || text == "Q") return true;
    if (bench.prompted()) operator_said(bench, text);
  }
  if (ended) {
    input_ended_ = true;
    operator_watch(false);
    // --auto needs no input: its end stops nothing; the stations' prompts can no longer be answered.
    if (bench.prompted()) {
      message("end of input: stopping");
      return true;
    }
  }
  return false;
}

int BenchFront::finish(const Bench& bench) {
  board_.clear();
  const RowQueue& queue = bench.queue();
  size_t left = queue.waiting() + queue.under_way();
  std::string log = service_log_name(line_.log);
  BatchTally tally;
  tally.done = static_cast<int>(queue.done_count());
  tally.done_before = static_cast<int>(done_before_);
  tally.skipped = static_cast<int>(queue.skipped_count());
  tally.failed = static_cast<int>(queue.failed_count());
  tally.retried = static_cast<int>(tally_.totals().retried);
  tally.interrupted = static_cast<int>(tally_.totals().interrupted);
  tally.left = static_cast<int>(left);
  tally.done_by_other_runs = static_cast<int>(bench.done_by_other_runs());
  // Two benches that did every row between them both succeed.
  tally.status = queue.done_count() + bench.done_by_other_runs() == queue.all().size() && !bench.log_failed()
                     ? EXIT_DONE
                     : EXIT_FAILED;
  if (command_interrupted()) tally.status = command_interrupt_status();
  tally.result_text = batch_result_text(tally);
  std::string done = "done " + std::to_string(tally.done + tally.done_before + tally.done_by_other_runs);
  if (tally.done_before) done += " (" + std::to_string(tally.done_before) + " before)";
  if (tally.done_by_other_runs) done += ", by another run " + std::to_string(tally.done_by_other_runs);
  message(done + ", failed " + std::to_string(tally.failed) + ", retried " + std::to_string(tally.retried) +
          ", skipped " + std::to_string(tally.skipped) + ", interrupted " + std::to_string(tally.interrupted) +
          ", left " + std::to_string(tally.left) + "; plan " + plan_.path + (log.empty() ? "" : ", log " + log));
  if (line_.json) {
    text_printf(stdout, "%s", batch_summary_json(tally, plan_.path, log).c_str());
    std::fflush(stdout);
  }
  if (command_interrupted()) say(command_interrupt_text());
  return tally.status;
}

}  // namespace

int run_bench(const CommandLine& line, const RunRules& given, const std::vector<size_t>& rows, ServiceLog* log) {
  RunRules rules = given;
  // --auto writes only blank pagers (capcode A as the template or the
  // start-up settings have it), unless --any-pager; the operator's number
  // says a pager is to be written.
  rules.any_pager = line.any_pager || !line.auto_start;
  PagerSettings blank{};
  load_defaults(blank);
  rules.blank_capcode = rules.base ? rules.base->capcode_a : blank.capcode_a;
  BenchSetup setup;
  // A station is known by its port's absolute name, links kept: a by-id name stays what identifies it.
  for (const std::string& port : line.ports)
    setup.ports.push_back(port == "COM1" || port == "com1" || port == "COM2" || port == "com2"
                              ? port
                              : port_absolute_name(port));
  setup.prompted = !line.auto_start;
  setup.contact_timeout = line.contact_timeout;
  setup.log_choice = line.log;
  setup.log = log;
  setup.start_session = command_session_start;
  BenchFront front(line, *rules.plan, rules.plan->rows.size() - rows.size());
  Bench bench(rules, rows, setup, front);
  size_t stations = bench.station_count();
  front.message(std::to_string(rows.size()) + " rows to program on " + std::to_string(stations) +
                (stations == 1 ? " station" : " stations") +
                (bench.prompted() ? "; type a station's number once its pager is in, q stops"
                                  : "; plug in a pager, q stops"));
  // Without --auto the operator types at the board: no echo breaks its rows.
  bool echo_off = bench.prompted() && board_live() && operator_echo_off();
  // The board, the lines and the JSON never hold up a station: what the
  // terminal or pipe does not take at once waits for it; all of it is out
  // before the command ends.
  text_output_queue(true);
  bench.run(front);
  if (echo_off) operator_echo_on();
  int status = front.finish(bench);
  text_output_queue(false);
  return status;
}
