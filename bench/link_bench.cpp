// F3 and F4 on the line: kpap's turnaround for every byte, the exchange
// against its line time and, paced at 9600 bit/s, its wall-clock time; the
// same figures for the minimal C client as the yardstick.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "bench/link_runs.h"
#include "bench/measure.h"
#include "bench/stats.h"
#include "bench/table.h"

namespace {

// In nanoseconds, the same 100 us that the rows print as their target; the two must be changed
// together.
constexpr int64_t MEDIAN_TARGET_NS = 100000;
constexpr double RATIO_TARGET = 1.05;

// Puts the turnarounds of all runs into one sample, so that the median and percentiles weigh every
// answer alike, whichever run it came from.
std::vector<int64_t> pooled(const Series& series) {
  std::vector<int64_t> all;
  for (const Operation& op : series.runs) all.insert(all.end(), op.x.turnaround_ns.begin(), op.x.turnaround_ns.end());
  return all;
}

double ratio(const Operation& op, int bytes) {
  double line = static_cast<double>(line_time_ns(bytes));
  return (line + static_cast<double>(total(op.x.turnaround_ns))) / line;
}

// The ratio of each run, in parts per million so that the order statistics apply.
std::vector<int64_t> ratios_ppm(const Series& series, int bytes) {
  std::vector<int64_t> all;
  // A ratio of 1.0312 is kept as 1031200; adding 0.5 rounds to the nearest instead of cutting off.
  // turnaround_rows() divides by 1e6 again before printing.
  for (const Operation& op : series.runs) all.push_back(static_cast<int64_t>(ratio(op, bytes) * 1e6 + 0.5));
  return all;
}

// Counts samples strictly above the limit; one equal to it is not counted.
int count_over(const std::vector<int64_t>& samples, int64_t limit) {
  return static_cast<int>(std::count_if(samples.begin(), samples.end(), [&](int64_t t) { return t > limit; }));
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  // If the file cannot be opened or read, the string stays empty and the report says "unknown"
  // instead.
  return one.empty() ? "unknown" : one;
}

// Once the client has an error its figure is replaced, even if some of its runs finished and gave
// numbers.
std::string yardstick(const Series& c, const std::string& figure) { return c.error.empty() ? figure : "failed"; }

std::string machine_load() {
  return "load average " + load_average() + " on " + std::to_string(std::thread::hardware_concurrency()) + " CPUs";
}

// Why kpap's median turnaround is over its target, judged by the client's.
std::string median_over(double k_median, double c_median, bool client_ok) {
  // If the client, which does far less per byte, is over the target as well, the delay is put down
  // to the machine. Otherwise it is put down to kpap.
  if (client_ok && c_median > MEDIAN_TARGET_NS)
    return "The minimal client's median is " + format_us(c_median) +
           " too: this machine's pseudo-terminals and wake-ups alone take that long (" + machine_load() + ").";
  // Without a working client there is nothing to subtract, so the comparison is left out.
  std::string more = client_ok ? " (" + format_us(k_median - c_median) + " more than the minimal client's)" : "";
  return "kpap's own work per byte" + more +
         ": the screen flush before each wait, the poll on keyboard and port, the discard before each send.";
}

// Why kpap's ratio is over its target: its typical answer, or its stalls.
std::string ratio_over(const std::vector<int64_t>& k, const std::vector<int64_t>& c, bool client_ok, int answers,
                       int bytes) {
  constexpr int64_t STALL_NS = 1000000;
  // The ratio kpap would reach if each answer took exactly the median time. With 200 answers at
  // 150 us and 416 ms of line time it is 1 + 30/416, or about 1.0721.
  double at_median = 1.0 + answers * median(k) / static_cast<double>(line_time_ns(bytes));
  // When even this is over the target, the typical answer is too slow and median_over() explains
  // it. When it is not, a few long answers must have pushed the sum up, so those over 1 ms are
  // counted for both sides.
  if (at_median > RATIO_TARGET)
    return "Even at its median turnaround kpap would give " + format_fixed(at_median, 4) + ": " +
           median_over(median(k), median(c), client_ok);
  return "At its median turnaround kpap would give " + format_fixed(at_median, 4) + "; the sum is driven by " +
         std::to_string(count_over(k, STALL_NS)) + " answers over 1 ms (the minimal client had " +
         std::to_string(count_over(c, STALL_NS)) + "): stalls of a busy machine (" + machine_load() + ").";
}

// Adds three rows for one operation: median, 95th percentile and ratio. An error on kpap's side
// replaces all three with a single failed row, while an error on the client's side only costs the
// yardstick column.
void turnaround_rows(const char* name, int bytes, const Series& k, const Series& c) {
  std::string label = name;
  const std::string median_target = "<= 100 us";
  if (!k.error.empty()) {
    table_failed(label + " turnaround, median", median_target, k.error);
    return;
  }
  const bool client_ok = c.error.empty();
  std::vector<int64_t> kt = pooled(k), ct = pooled(c);
  double k_median = median(kt), c_median = median(ct);

  TableRow row;
  row.measure = label + " turnaround, median";
  row.figure = format_us(k_median);
  row.yardstick = yardstick(c, format_us(c_median));
  row.target = median_target;
  row.verdict = k_median <= MEDIAN_TARGET_NS ? VERDICT_MET : VERDICT_MISSED;
  row.detail = std::to_string(k.runs.size()) + " runs of " + std::to_string(bytes) + " bytes on the line, " +
               std::to_string(k.runs[0].x.turnaround_ns.size()) + " pager bytes answered in each";
  if (!client_ok) row.detail += "; minimal client: " + c.error;
  if (row.verdict == VERDICT_MISSED) row.why = median_over(k_median, c_median, client_ok);
  table_add(row);

  // Starts from an empty row so that the target, verdict and reason of the median row do not carry
  // over; this row has no target to meet.
  row = TableRow{};
  row.measure = label + " turnaround, 95th percentile";
  row.figure = format_us(percentile(kt, 0.95));
  row.yardstick = yardstick(c, format_us(percentile(ct, 0.95)));
  // Percentile 1 is the largest sample; the ratio row below uses 0 for the smallest in the same
  // way.
  row.detail = "slowest: kpap " + format_us(percentile(kt, 1)) + ", minimal client " +
               yardstick(c, format_us(percentile(ct, 1)));
  table_add(row);

  std::vector<int64_t> kr = ratios_ppm(k, bytes), cr = ratios_ppm(c, bytes);
  // The median is taken over whole runs here, not over single answers, so one run with a long
  // stall does not decide the verdict.
  double k_ratio = median(kr) / 1e6, c_ratio = median(cr) / 1e6;
  row = TableRow{};
  row.measure = label + " (line time + turnarounds) / line time";
  row.figure = format_fixed(k_ratio, 4);
  row.yardstick = yardstick(c, format_fixed(c_ratio, 4));
  row.target = "<= 1.05";
  row.verdict = k_ratio <= RATIO_TARGET ? VERDICT_MET : VERDICT_MISSED;
  row.detail = "median of the runs (kpap " + format_fixed(percentile(kr, 0) / 1e6, 4) + " to " +
               format_fixed(percentile(kr, 1) / 1e6, 4) + "); line time " +
               format_ms(static_cast<double>(line_time_ns(bytes)));
  // ratio_over() takes the turnarounds in nanoseconds, not the ratios in parts per million; both
  // are vectors of the same type and easily swapped.
  if (row.verdict == VERDICT_MISSED)
    row.why = ratio_over(kt, ct, client_ok, static_cast<int>(k.runs[0].x.turnaround_ns.size()), bytes);
  table_add(row);
}

// Measures from the first byte to the last on the line, which leaves out the key press before it
// and the redraw after it.
std::vector<int64_t> exchange_times(const Series& series) {
  std::vector<int64_t> all;
  for (const Operation& op : series.runs) all.push_back(op.x.last_ns - op.x.first_ns);
  return all;
}

std::vector<int64_t> page_times(const Series& series) {
  std::vector<int64_t> all;
  for (const Operation& op : series.runs) all.push_back(op.page_ns);
  return all;
}

// Gives no verdict in either row: the line time in the target column is there to compare with.
void paced_rows(const char* name, int bytes, const Series& k, const Series& c) {
  std::string label = name;
  std::string line = "line " + format_ms(static_cast<double>(line_time_ns(bytes)));
  if (!k.error.empty()) {
    table_failed(label + " at 9600 bit/s, first byte to last", line, k.error);
    return;
  }
  TableRow row;
  row.measure = label + " at 9600 bit/s, first byte to last";
  row.figure = format_ms(median(exchange_times(k)));
  row.yardstick = yardstick(c, format_ms(median(exchange_times(c))));
  row.target = line;
  // The total over all runs divided by their number is the mean sum of turnarounds in one run,
  // unlike the medians beside it.
  row.detail = "median of " + std::to_string(k.runs.size()) + " runs; kpap's turnarounds: median " +
               format_us(median(pooled(k))) + ", " +
               format_ms(static_cast<double>(total(pooled(k))) / static_cast<double>(k.runs.size())) +
               " a run; the line time is a reference, not a target";
  table_add(row);
  // There is no yardstick here because page_ns is set only for kpap; the client has no page to
  // redraw.
  row = TableRow{};
  row.measure = label + " at 9600 bit/s, key to page redrawn";
  row.figure = format_ms(median(page_times(k)));
  row.target = line;
  table_add(row);
}

// Writes one line for each answer: side, operation, run, index, the pager's byte, the reply to it,
// and the turnaround in microseconds. answered, answers and turnaround_ns must stay in step, as
// one index reads all three.
void trace_side(FILE* out, const char* who, const Side& s) {
  const std::pair<const char*, const Series*> operations[] = {
      {"F3", &s.f3}, {"F4", &s.f4}, {"F3-paced", &s.f3_paced}, {"F4-paced", &s.f4_paced}};
  for (const auto& [name, series] : operations)
    for (size_t run = 0; run < series->runs.size(); ++run) {
      const Exchange& x = series->runs[run].x;
      for (size_t i = 0; i < x.turnaround_ns.size(); ++i)
        std::fprintf(out, "%s %s %zu %zu %02X %02X %.1f\n", who, name, run, i, x.answered[i], x.answers[i],
                     static_cast<double>(x.turnaround_ns[i]) / 1000.0);
    }
}

}  // namespace

// kpap's runs are finished before the client's begin, so the two sides are not timed against each
// other's load.
void measure_link(const BenchOptions& o) {
  Side kpap, client;
  run_kpap(o, kpap);
  run_client(o, client);
  // The trace is written before any table is made, so it also has the finished runs of a series
  // that failed later.
  if (!o.trace.empty()) {
    if (FILE* out = std::fopen(o.trace.c_str(), "w")) {
      trace_side(out, "kpap", kpap);
      trace_side(out, "client", client);
      std::fclose(out);
    }
  }
  table_section(std::string("Pager link, unpaced: from a pager byte's write to the programmer's answer read back") +
                (o.spin ? " (the bench spinning)" : " (the bench sleeping in ppoll)"));
  turnaround_rows("F3", F3_BYTES, kpap.f3, client.f3);
  turnaround_rows("F4", F4_BYTES, kpap.f4, client.f4);
  // Without pacing the paced series hold no runs, so there would be nothing to take medians of.
  if (!o.pace) return;
  table_section("Pager link, paced: each byte takes its line time (1.04 ms) in each direction");
  paced_rows("F3", F3_BYTES, kpap.f3_paced, client.f3_paced);
  paced_rows("F4", F4_BYTES, kpap.f4_paced, client.f4_paced);
}
