// From exec to the banner on screen, the median of several starts.
#include <vector>

#include "bench/clock.h"
#include "bench/measure.h"
#include "bench/stats.h"
#include "bench/table.h"
#include "drive/terminal_run/terminal_run.h"

namespace {

constexpr int64_t TARGET_NS = 20000000;
constexpr char BANNER_LAST[] = "Press any key to continue...";  // the last text of the banner
// The text counts only at this place on the screen, wherever else it might appear.
constexpr int BANNER_COLUMN = 27;
constexpr int BANNER_ROW = 18;
constexpr int64_t TIMEOUT_NS = 5000000000;

// Nanoseconds from exec until the banner is complete on screen; -1 if it never is.
int64_t one_start(const BenchOptions& o) {
  // The limit runs from exec, not from the first output. Each read waits at most 20 ms, so that a
  // silent program cannot hold the loop past the limit for long.
  TerminalRun run;
  if (!run_start(run, o.kpap)) return -1;
  const std::string wanted = BANNER_LAST;
  for (int64_t until = run.exec_ns + TIMEOUT_NS; now_ns() < until;) {
    std::string got = run_read(run, 20);
    // Taken before the screen is searched, so that the search is not part of the figure.
    int64_t t = now_ns();
    if (!got.empty() && run_text(run, BANNER_COLUMN, BANNER_ROW, static_cast<int>(wanted.size())) == wanted)
      return t - run.exec_ns;
  }
  return -1;
}

}  // namespace

// One start without a banner ends the group with a failed row, as a median of the remaining starts
// would hide it.
void measure_startup(const BenchOptions& o) {
  table_section("Start-up: from exec to the banner on screen");
  std::vector<int64_t> times;
  for (int i = 0; i < o.startup_runs; ++i) {
    int64_t t = one_start(o);
    if (t < 0) {
      table_failed("Start-up, median", "<= 20 ms", "the banner did not appear within 5 s");
      return;
    }
    times.push_back(t);
  }
  // With 11 runs this is the sixth fastest, so a single slow start hardly moves it; the detail
  // below still shows it as the slowest.
  double m = median(times);
  TableRow row;
  row.measure = "Start-up, median of " + std::to_string(times.size());
  row.figure = format_ms(m);
  row.target = "<= 20 ms";
  row.verdict = m <= static_cast<double>(TARGET_NS) ? VERDICT_MET : VERDICT_MISSED;
  row.detail = "fastest " + format_ms(percentile(times, 0)) + ", slowest " + format_ms(percentile(times, 1));
  if (row.verdict == VERDICT_MISSED)
    row.why =
        "the time from exec to the first screen is the loader, the terminal set-up and the serial port's "
        "opening; one of them is slow on this machine.";
  table_add(row);
}
