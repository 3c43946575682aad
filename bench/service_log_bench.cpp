// The service log as a batch run reads it: a row's own log work (its claim,
// its lines in one append, its release, the done rows looked up) in a log
// that already holds 50,000 lines against the same work in an empty log, and
// the match of 100,000 plan rows against 100,000 logged rows.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/scratch.h"
#include "bench/table.h"
#include "service_log/csv_log.h"
#include "service_log/service_log.h"

namespace {

// Times the log in two ways: one row's work through CsvServiceLog on a file, and a large match
// through LogIndex on text held in memory. Both build their logged lines with done_line and their
// lookup keys with values, under the same plan name, so a key for row n matches exactly the line
// made for row n. Old lines belong to run "1-1" and the measuring side is run "2-2", which makes
// the old ones another run's work.
constexpr char PLAN[] = "/plans/fleet.csv";
constexpr int ROWS = 200;

// The steady clock does not jump when the system time is set. A double holds whole nanoseconds
// exactly up to 2^53, about 104 days on that clock.
double now_ns() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Row 7 gives "capcode_a=1000007,user_name=Unit 7"; no two rows share a text, so none can be taken
// for another.
std::string values(int row) { return "capcode_a=" + std::to_string(1000000 + row) + ",user_name=Unit " + std::to_string(row); }

// A done row of another run, as a log line.
LogRecord done_line(int row, const std::string& run) {
  ServiceLogContext context;
  context.batch(PLAN, row + 1);
  context.bench(run, "/dev/ttyUSB0", values(row));
  ServiceLogEntry entry;
  entry.operation = "batch-row";
  entry.device = "/dev/ttyUSB0";
  entry.text = "done";
  // The time is fixed, so lines differ only by row and run.
  return service_log_record(context, entry, "2026-12-24T04:00:00.000+00:00");
}

// The median time of one row's log work, over ROWS rows, in a log of lines lines before.
double row_work_ns(const Scratch& s, const std::string& name, int lines) {
  // Returns -1 as soon as any log call fails.
  std::string path = s.path(name);
  {
    std::vector<LogRecord> old;
    // Numbered from 100000, the old lines never coincide with the timed rows 0 to 199, whose
    // claims must find them not yet done.
    for (int i = 0; i < lines; ++i) old.push_back(done_line(100000 + i, "1-1"));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the log opens it.
    std::ofstream(path, std::ios::binary) << service_log_header() << csv_log_text(old);
  }
  CsvServiceLog log(path, false);
  std::string reason;
  if (!log.begin({"bench", "2-2"}, reason)) return -1;
  std::vector<double> times;
  for (int row = 0; row < ROWS; ++row) {
    double start = now_ns();
    ClaimRequest request;
    request.plan = PLAN;
    request.row = row + 1;
    request.key.values = values(row);
    request.available = 1;
    request.station = request.device = "/dev/ttyUSB0";
    if (log.claim(request).outcome != ClaimOutcome::claimed) return -1;
    std::vector<LogRecord> row_lines(4, done_line(row, "2-2"));
    // Three lines become "write"; the fourth stays the "batch-row" line that marks the row done.
    for (int i = 0; i < 3; ++i) row_lines[static_cast<size_t>(i)].set("operation", "write");
    // The claim is released only after the lines are in the log.
    if (!log.append(row_lines, reason) || !log.release(request, reason)) return -1;
    std::vector<RowDone> done;
    if (!log.rows_done(PLAN, {request.key}, done, reason)) return -1;
    times.push_back(now_ns() - start);
  }
  std::sort(times.begin(), times.end());
  // With 200 times this is the upper of the two middle ones; a few slow disk flushes do not move
  // it.
  return times[times.size() / 2];
}

}  // namespace

void measure_service_log(const BenchOptions&) {
  table_section("Service log: a row's own log work, and the done rows of a large plan");
  Scratch s("service-log");
  double empty = row_work_ns(s, "empty.csv", 0), full = row_work_ns(s, "full.csv", 50000);
  if (empty <= 0 || full <= 0) {
    table_failed("a row's log work, 50,000 lines against none", "<= 1.2 x", "the log could not be written or read");
  } else {
    TableRow row;
    row.measure = "a row's log work in a log of 50,000 lines / in an empty one";
    row.figure = format_fixed(full / empty, 2) + " x";
    row.target = "<= 1.20 x";
    // Judged on the unrounded ratio: 1.204 is shown as 1.20 but misses.
    row.verdict = full / empty <= 1.2 ? VERDICT_MET : VERDICT_MISSED;
    row.detail = "median of " + std::to_string(ROWS) + " rows (claim, four lines in one append, release, done rows): " +
                 format_ms(full) + " against " + format_ms(empty) + "; each append flushed to the disk";
    row.why = "the log is read by offset: a row should read only the lines appended since the last";
    table_add(row);
  }

  constexpr int MANY = 100000;
  std::vector<LogRecord> lines;
  // Even i logs row i, odd i a row beyond the plan: 0, 100001, 2, 100003 and so on. Of the keys 0
  // to 99999 only the 50,000 even ones have a line.
  for (int i = 0; i < MANY; ++i) lines.push_back(done_line(i + (i % 2 ? MANY : 0), "1-1"));
  std::string text = service_log_header() + csv_log_text(lines);
  std::vector<RowKey> keys(MANY);
  for (int i = 0; i < MANY; ++i) keys[static_cast<size_t>(i)].values = values(i);
  // Starts after lines and keys are built, so only reading and matching count.
  double start = now_ns();
  LogIndex index;
  std::string error;
  index.read(text, 0, error);
  std::vector<RowDone> done = index.rows_done(PLAN, keys, "2-2");
  double took = now_ns() - start;
  TableRow row;
  row.measure = "100,000 plan rows against 100,000 logged rows: read and matched";
  row.figure = format_ms(took);
  row.target = "<= 10 s";
  // Speed alone is not enough: exactly 50,000 rows must come back as done before, or the row is
  // missed. 10e9 ns is 10 s.
  row.verdict = took <= 10e9 && std::count(done.begin(), done.end(), RowDone::before) == MANY / 2 ? VERDICT_MET
                                                                                                : VERDICT_MISSED;
  row.detail = "half of the rows logged done; matched by hashing each row's set of values";
  row.why = "a match that compares every pair takes minutes";
  table_add(row);
}
