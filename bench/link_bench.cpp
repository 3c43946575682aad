// F3 and F4 on the line: kpap's turnaround for every byte, the exchange
// against its line time and, paced at 9600 bit/s, its wall-clock time; the
// same figures for the minimal C client as the yardstick.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/client_protocol.h"
#include "bench/clock.h"
#include "bench/keys.h"
#include "bench/measure.h"
#include "bench/pager_side.h"
#include "bench/serial_line.h"
#include "bench/stats.h"
#include "bench/table.h"
#include "bench/terminal_drain.h"
#include "bench/terminal_run.h"
#include "link/protocol.h"

static_assert(CLIENT_ACK == ACK && CLIENT_SYN == SYN && CLIENT_ETB == ETB);
static_assert(CLIENT_BANK_READ == BANK_READ && CLIENT_BANK_WRITE == BANK_WRITE);
static_assert([] {
  for (int n = 0; n < 8; ++n)
    if (CLIENT_BANK_COMMAND(CLIENT_BANK_READ, n) != bank_command(BANK_READ, n) ||
        CLIENT_BANK_COMMAND(CLIENT_BANK_WRITE, n) != bank_command(BANK_WRITE, n))
      return false;
  return true;
}());

namespace {

constexpr int F5_BYTES = 282;  // 'G' to both SYNs, ENQ and ACK, then the read of F3
constexpr int F3_BYTES = 276;  // the two-exchange handshake and eight banks of 34
constexpr int F4_BYTES = 532;  // handshake, seven banks of 36, and the read-back
constexpr int OPERATION_TIMEOUT_MS = 10000;
constexpr int64_t MEDIAN_TARGET_NS = 100000;
constexpr double RATIO_TARGET = 1.05;
constexpr int MESSAGE_FIRST_ROW = 19;
constexpr int MESSAGE_LAST_ROW = 21;

bool spin_reads = false;  // read the line without sleeping (--spin)

struct Operation {
  Exchange x;
  int64_t page_ns = -1;  // kpap: from the key to its page redrawn
  std::string error;
};

// The same operation run again and again; the first failure ends the series.
struct Series {
  std::vector<Operation> runs;
  std::string error;
};

struct Side {
  Series f3, f4, f3_paced, f4_paced;
};

std::string message_rows(const TerminalRun& run) { return run_rows_text(run, MESSAGE_FIRST_ROW, MESSAGE_LAST_ROW); }

// Presses key on kpap's terminal and plays the pager through the exchange it starts.
void kpap_operation(TerminalRun& run, SimPager& pager, const SerialLine& line, const char* key, int total, bool pace,
                    Operation& op) {
  TerminalDrain drain;
  drain_start(drain, run.master);
  int64_t key_ns = now_ns();
  run_send(run, key);
  bool served = serve_exchange(pager, line.master, total, pace, spin_reads, OPERATION_TIMEOUT_MS, op.x);
  std::vector<OutputChunk> chunks = drain_stop(drain);
  // Done when the message rows are clear again after the last pager byte: the page is redrawn.
  int64_t done_ns = -1;
  for (const OutputChunk& c : chunks) {
    run_feed(run, c.bytes);
    if (served && done_ns < 0 && c.at_ns >= op.x.last_ns && run_rows_blank(run, MESSAGE_FIRST_ROW, MESSAGE_LAST_ROW))
      done_ns = c.at_ns;
  }
  for (int64_t until = now_ns() + 3000000000; served && done_ns < 0 && now_ns() < until;)
    if (!run_read(run, 20).empty() && run_rows_blank(run, MESSAGE_FIRST_ROW, MESSAGE_LAST_ROW)) done_ns = now_ns();
  run_settle(run, 100);
  if (!served) {
    op.error = "the exchange stopped after " + std::to_string(op.x.from_programmer + op.x.to_programmer) + " of " +
               std::to_string(total) + " bytes (screen: \"" + message_rows(run) + "\")";
  } else if (done_ns < 0) {
    op.error = "kpap did not return to its page: \"" + message_rows(run) + "\"";
  } else {
    op.page_ns = done_ns - key_ns;
    return;
  }
  run_send(run, KEYS_SPACE);  // away with any message
  run_settle(run);
}

// The minimal client through one exchange: a read, or with hex a write and read-back.
void client_operation(const BenchOptions& o, SimPager& pager, const SerialLine& line, const std::string& hex, int total,
                      bool pace, Operation& op) {
  pid_t pid = fork();
  if (pid == 0) {
    const char* c = o.client.c_str();
    if (hex.empty())
      execl(c, c, line.path.c_str(), "read", static_cast<char*>(nullptr));
    else
      execl(c, c, line.path.c_str(), "write", hex.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    op.error = "cannot start the minimal client";
    return;
  }
  bool served = serve_exchange(pager, line.master, total, pace, spin_reads, OPERATION_TIMEOUT_MS, op.x);
  if (!served) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!served)
    op.error = "the exchange stopped after " + std::to_string(op.x.from_programmer + op.x.to_programmer) + " bytes";
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    op.error = "the minimal client ended with status " + std::to_string(WEXITSTATUS(status));
}

void fail_all(Side& s, const std::string& error) {
  for (Series* series : {&s.f3, &s.f4, &s.f3_paced, &s.f4_paced}) series->error = error;
}

// Adds one run to the series; false once the series has failed.
bool record(Series& series, Operation op) {
  if (!series.error.empty()) return false;
  if (!op.error.empty()) {
    series.error = op.error;
    return false;
  }
  series.runs.push_back(std::move(op));
  return true;
}

void run_kpap(const BenchOptions& o, Side& s) {
  SerialLine line;
  if (!line_open(line)) return fail_all(s, "cannot create a pseudo-terminal for the line");
  SimPager pager;
  sim_reset(pager, false);
  TerminalRun run;
  if (!kpap_ready(run, o.kpap, line.path)) return fail_all(s, "kpap did not come up on its first page");
  Operation f5;
  kpap_operation(run, pager, line, KEYS_F5, F5_BYTES, false, f5);
  if (!f5.error.empty()) return fail_all(s, "F5 failed: " + f5.error);
  for (int i = 0; i < o.link_runs; ++i) {
    Operation f3, f4;
    kpap_operation(run, pager, line, KEYS_F3, F3_BYTES, false, f3);
    record(s.f3, f3);
    kpap_operation(run, pager, line, KEYS_F4, F4_BYTES, false, f4);
    record(s.f4, f4);
  }
  for (int i = 0; o.pace && i < o.paced_runs; ++i) {
    Operation f3, f4;
    kpap_operation(run, pager, line, KEYS_F3, F3_BYTES, true, f3);
    record(s.f3_paced, f3);
    kpap_operation(run, pager, line, KEYS_F4, F4_BYTES, true, f4);
    record(s.f4_paced, f4);
  }
}

void run_client(const BenchOptions& o, Side& s) {
  SerialLine line;
  if (!line_open(line)) return fail_all(s, "cannot create a pseudo-terminal for the line");
  SimPager pager;
  sim_reset(pager, true);
  // The client writes back the banks the pager holds, as kpap does after F5.
  std::string hex;
  for (int i = 0; i < 7 * SIM_BANK_BYTES; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", pager.memory[i]);
    hex += digits;
  }
  for (int i = 0; i < o.link_runs; ++i) {
    Operation f3, f4;
    client_operation(o, pager, line, "", F3_BYTES, false, f3);
    record(s.f3, f3);
    client_operation(o, pager, line, hex, F4_BYTES, false, f4);
    record(s.f4, f4);
  }
  for (int i = 0; o.pace && i < o.paced_runs; ++i) {
    Operation f3, f4;
    client_operation(o, pager, line, "", F3_BYTES, true, f3);
    record(s.f3_paced, f3);
    client_operation(o, pager, line, hex, F4_BYTES, true, f4);
    record(s.f4_paced, f4);
  }
}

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
  for (const Operation& op : series.runs) all.push_back(static_cast<int64_t>(ratio(op, bytes) * 1e6 + 0.5));
  return all;
}

int count_over(const std::vector<int64_t>& samples, int64_t limit) {
  return static_cast<int>(std::count_if(samples.begin(), samples.end(), [&](int64_t t) { return t > limit; }));
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "unknown" : one;
}

std::string yardstick(const Series& c, const std::string& figure) { return c.error.empty() ? figure : "failed"; }

// Why a kpap figure is over its target, judged by the client's figures on the same kind of line.
std::string over_target(const std::vector<int64_t>& k, const std::vector<int64_t>& c, bool client_ok,
                        bool client_over) {
  constexpr int64_t STALL_NS = 1000000;
  if (client_ok && client_over)
    return "The minimal client is over it too: this machine's pseudo-terminals and wake-ups alone take that long "
           "(load average " + load_average() + " on " + std::to_string(std::thread::hardware_concurrency()) +
           " CPUs).";
  int k_stalls = count_over(k, STALL_NS), c_stalls = count_over(c, STALL_NS);
  if (k_stalls > 0 && c_stalls > 0)
    return std::to_string(k_stalls) + " of kpap's answers and " + std::to_string(c_stalls) +
           " of the minimal client's took over 1 ms: the machine is busy (load average " + load_average() + " on " +
           std::to_string(std::thread::hardware_concurrency()) +
           " CPUs) and its stalls add up; the medians show the cost of a byte.";
  return "kpap's own work per byte (the screen flush before each wait, the poll on keyboard and port, the discard "
         "before each send) costs more than the target allows over the line's own latency.";
}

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
               std::to_string(k.runs.empty() ? 0 : k.runs[0].x.turnaround_ns.size()) + " pager bytes answered in each";
  if (!client_ok) row.detail += "; minimal client: " + c.error;
  if (row.verdict == VERDICT_MISSED) row.why = over_target(kt, ct, client_ok, c_median > MEDIAN_TARGET_NS);
  table_add(row);

  row = TableRow{};
  row.measure = label + " turnaround, 95th percentile";
  row.figure = format_us(percentile(kt, 0.95));
  row.yardstick = yardstick(c, format_us(percentile(ct, 0.95)));
  row.detail = "slowest: kpap " + format_us(percentile(kt, 1)) + ", minimal client " + format_us(percentile(ct, 1));
  table_add(row);

  std::vector<int64_t> kr = ratios_ppm(k, bytes), cr = ratios_ppm(c, bytes);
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
  if (row.verdict == VERDICT_MISSED) row.why = over_target(kt, ct, client_ok, c_ratio > RATIO_TARGET);
  table_add(row);
}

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
  row.detail = "median of " + std::to_string(k.runs.size()) + " runs; kpap's turnarounds: median " +
               format_us(median(pooled(k))) + ", " + format_ms(static_cast<double>(total(pooled(k))) / static_cast<double>(k.runs.size())) +
               " a run; the line time is a reference, not a target";
  table_add(row);
  row = TableRow{};
  row.measure = label + " at 9600 bit/s, key to page redrawn";
  row.figure = format_ms(median(page_times(k)));
  row.target = line;
  table_add(row);
}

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

void measure_link(const BenchOptions& o) {
  spin_reads = o.spin;
  Side kpap, client;
  run_kpap(o, kpap);
  run_client(o, client);
  if (!o.trace.empty()) {
    if (FILE* out = std::fopen(o.trace.c_str(), "w")) {
      trace_side(out, "kpap", kpap);
      trace_side(out, "client", client);
      std::fclose(out);
    }
  }
  table_section(std::string("Pager link, unpaced: from a pager byte written to the line until the answer is read off it") +
                (o.spin ? " (the bench spinning on the line)" : " (the bench sleeping in ppoll between bytes)"));
  turnaround_rows("F3", F3_BYTES, kpap.f3, client.f3);
  turnaround_rows("F4", F4_BYTES, kpap.f4, client.f4);
  if (!o.pace) return;
  table_section("Pager link, paced: each byte takes its line time (1.04 ms) in each direction");
  paced_rows("F3", F3_BYTES, kpap.f3_paced, client.f3_paced);
  paced_rows("F4", F4_BYTES, kpap.f4_paced, client.f4_paced);
}
