// The programming bench: kpap batch --auto on 1, 2, 4, 8 and 16 stations in the
// same run, each a simulated pager at 9600 bit/s that is replaced by a new
// one after each F6 (kpap-pager-sim --next-pager), the plan 8 rows a
// station. Throughput of N stations against N times one station's, the CPU
// each station costs, and the service log checked line by line. Then 8
// stations again with their output going to pipes nobody reads for the
// first 30 s: their line-time ratio against the run whose output is taken.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "bench/link_runs.h"
#include "bench/measure.h"
#include "bench/scratch.h"
#include "bench/table.h"
#include "service_log/csv.h"

namespace {

constexpr int ROWS_PER_STATION = 8;
constexpr int GAP_MS = 1000;  // the line's silence between one pager and the next
constexpr double THROUGHPUT_TARGET = 0.95;
constexpr int UNREAD_STATIONS = 8;
constexpr int64_t UNREAD_NS = 30'000'000'000LL;  // how long nobody reads the unread run's output
constexpr int PIPE_BYTES = 4096;                 // one page: a few lines fill it
constexpr double UNREAD_RATIO_BOUND = 0.01;
// A pager's own time: F5's second of pause and the line time of its bytes.
const double LINE_BOUND_MS = static_cast<double>(SERVICE_MODE_PAUSE_NS + line_time_ns(ROW_BYTES)) / 1e6;

// out, error: descriptors for the child's standard output and error (-1: /dev/null, the file err).
pid_t spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& err, const char* log,
            int out = -1, int error = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    if (error < 0) error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || error < 0) _exit(126);
    dup2(null, STDIN_FILENO);
    dup2(out < 0 ? null : out, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    if (log) setenv("KPAP_LOG", log, 1);
    setenv("KPAP_COM1", "/nonexistent/com1", 1);
    setenv("KPAP_COM2", "/nonexistent/com2", 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

struct StationRun {
  bool ok = false;
  std::string error;
  int64_t elapsed_ns = 0;
  int64_t rows_ns = 0;  // until the log held every row done (the output may still be going out)
  double cpu_s = 0;
};

// Each log line whole (as many cells as the header), each row done once.
std::string log_trouble(const std::string& path, int rows) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  CsvTable table;
  std::string error;
  if (!csv_read(text, table, error)) return "the service log does not read: " + error;
  if (table.records.empty()) return "the service log is empty";
  const CsvRecord& header = table.records[0];
  // Columns are found by their names in the header, so their order in the log does not matter.
  size_t operation = 0, result = 0, values = 0;
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == "operation") operation = i;
    if (header[i] == "result") result = i;
    if (header[i] == "row_values") values = i;
  }
  // Counts successes by the row's values. A row that failed first and then succeeded counts once,
  // since only result 0 is taken.
  std::map<std::string, int> done;
  for (size_t r = 1; r < table.records.size(); ++r) {
    const CsvRecord& line = table.records[r];
    // This must come before the cells are read: the column indexes are known to fit only a line as
    // long as the header.
    if (line.size() != header.size()) return "line " + std::to_string(table.lines[r]) + " is not whole";
    if (line[operation] == "batch-row" && line[result] == "0") ++done[line[values]];
  }
  // Finds rows that are missing. A row done twice does not show here, because the map holds it
  // once; the loop below catches it by its count.
  if (static_cast<int>(done.size()) != rows) return std::to_string(done.size()) + " rows done of " + std::to_string(rows);
  for (const auto& [row, count] : done)
    if (count != 1) return "row " + row + " done " + std::to_string(count) + " times";
  return "";
}

// How many rows the log holds done, by its done lines' operation and result cells.
int rows_done_in(const std::string& log) {
  std::ifstream in(log, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  int n = 0;
  for (size_t at = text.find(",batch-row,0,"); at != std::string::npos; at = text.find(",batch-row,0,", at + 1)) ++n;
  return n;
}

// The read ends of a run's standard output and error, one page each, read by nobody until told.
struct UnreadOutput {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  std::string err_text;
  bool open() {
    if (pipe(out) != 0 || pipe(err) != 0) return false;
    for (int* p : {out, err}) {
      fcntl(p[0], F_SETPIPE_SZ, PIPE_BYTES);
      fcntl(p[0], F_SETFL, O_NONBLOCK);
      fcntl(p[0], F_SETFD, FD_CLOEXEC);
    }
    return true;
  }
  // The child has its ends: only the read ends stay here.
  void spawned() {
    close(out[1]);
    close(err[1]);
    out[1] = err[1] = -1;
  }
  void drain() {
    char buffer[65536];
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) err_text.append(buffer, static_cast<size_t>(got));
  }
  ~UnreadOutput() {
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
  }
};

StationRun run_stations(const BenchOptions& o, int stations, bool unread = false) {
  StationRun run;
  Scratch s("stations");
  const int rows = stations * ROWS_PER_STATION;
  {
    std::ofstream plan(s.path("plan.csv"), std::ios::binary);
    plan << "capcode_a,user_name\r\n";
    for (int i = 0; i < rows; ++i) plan << 1111 + 8 * (i + 1) << ",Unit " << i + 1 << "\r\n";
  }
  std::vector<pid_t> sims;
  std::vector<std::string> args = {o.kpap, "batch", s.path("plan.csv"), "--auto"};
  for (int i = 0; i < stations; ++i) {
    std::string link = s.path("pager" + std::to_string(i + 1));
    sims.push_back(spawn({o.sim, "--link", link, "--pace", "--next-pager", "--gap", std::to_string(GAP_MS), "--seed",
                          std::to_string(100 + i)},
                         s.dir, s.path("sim" + std::to_string(i + 1) + ".err"), nullptr));
    args.push_back("-p");
    args.push_back(link);
  }
  for (int i = 0; i < stations; ++i) {
    struct stat st;
    int64_t give_up = now_ns() + 5000000000LL;
    while (lstat(s.path("pager" + std::to_string(i + 1)).c_str(), &st) != 0 && now_ns() < give_up) usleep(10000);
  }
  std::string log = s.path("service-log.csv");
  UnreadOutput output;
  if (unread && !output.open()) {
    run.error = "no pipe";
    return run;
  }
  int64_t start = now_ns();
  pid_t kpap = unread ? spawn(args, s.dir, "", log.c_str(), output.out[1], output.err[1])
                      : spawn(args, s.dir, s.path("kpap.err"), log.c_str());
  if (unread) output.spawned();
  int status = 0;
  rusage usage{};
  // The bench gives up after three times the pagers' own time and a minute.
  int64_t deadline = start + static_cast<int64_t>(ROWS_PER_STATION * (LINE_BOUND_MS + GAP_MS) * 3e6) + 60000000000LL;
  pid_t done = 0;
  while ((done = wait4(kpap, &status, WNOHANG, &usage)) == 0 && now_ns() < deadline) {
    if (unread && now_ns() - start >= UNREAD_NS) output.drain();
    if (run.rows_ns == 0 && rows_done_in(log) >= rows) run.rows_ns = now_ns() - start;
    usleep(20000);
  }
  run.elapsed_ns = now_ns() - start;
  if (run.rows_ns == 0) run.rows_ns = run.elapsed_ns;
  if (unread) {
    output.drain();
    std::ofstream(s.path("kpap.err"), std::ios::binary) << output.err_text;
  }
  if (done == 0) {
    kill(kpap, SIGKILL);
    wait4(kpap, &status, 0, &usage);
    run.error = "kpap batch did not end";
  }
  for (pid_t sim : sims) kill(sim, SIGTERM);
  for (pid_t sim : sims) waitpid(sim, nullptr, 0);
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (run.error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    std::ifstream err(s.path("kpap.err"));
    std::string last, line;
    while (std::getline(err, line))
      if (!line.empty()) last = line;
    run.error = "kpap batch ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " + last;
  }
  if (run.error.empty()) run.error = log_trouble(log, rows);
  run.ok = run.error.empty();
  return run;
}

// The pagers' own time (line-time bound and gap, a row a station after another) over the run's time.
double line_time_ratio(const StationRun& run) {
  return ROWS_PER_STATION * (LINE_BOUND_MS + GAP_MS) * 1e6 / static_cast<double>(run.rows_ns);
}

void measure_unread_output(const BenchOptions& o, double read_ratio) {
  const std::string measure = std::to_string(UNREAD_STATIONS) + " stations, output unread for " +
                              std::to_string(UNREAD_NS / 1'000'000'000) + " s";
  const std::string target = "line-time ratio within " + format_fixed(UNREAD_RATIO_BOUND, 2) + " of the read run's";
  if (read_ratio < 0) {
    table_failed(measure, target, "the run whose output is read did not end well");
    return;
  }
  StationRun run = run_stations(o, UNREAD_STATIONS, true);
  if (!run.ok) {
    table_failed(measure, target, run.error);
    return;
  }
  double ratio = line_time_ratio(run);
  TableRow row;
  row.measure = measure;
  row.figure = format_ms(static_cast<double>(run.rows_ns)) + " to the last row, line-time ratio " + format_fixed(ratio, 3) +
               " (read: " + format_fixed(read_ratio, 3) + ")";
  row.target = target;
  row.detail = "each run's time until its log held every row done; standard output and error each a pipe of " + std::to_string(PIPE_BYTES) +
               " bytes that nobody reads for the first 30 s, then read to the end; the service log read whole, "
               "each row done once";
  double difference = ratio > read_ratio ? ratio - read_ratio : read_ratio - ratio;
  row.verdict = difference <= UNREAD_RATIO_BOUND ? VERDICT_MET : VERDICT_MISSED;
  if (row.verdict == VERDICT_MISSED) row.why = "the stations waited for output nobody took";
  table_add(row);
}

}  // namespace

void measure_stations(const BenchOptions& o) {
  table_section("Programming bench: kpap batch --auto, " + std::to_string(ROWS_PER_STATION) +
                " pagers a station at 9600 bit/s, a new pager " + std::to_string(GAP_MS) + " ms after each F6");
  double one_per_s = 0, read_ratio = -1;
  for (int stations : {1, 2, 4, 8, 16}) {
    const std::string measure = std::to_string(stations) + (stations == 1 ? " station" : " stations") + ", " +
                                std::to_string(stations * ROWS_PER_STATION) + " pagers";
    const std::string target = stations == 1 ? "" : ">= 0.95 x " + std::to_string(stations) + " x one station's";
    StationRun run = run_stations(o, stations);
    if (!run.ok) {
      table_failed(measure, target, run.error);
      continue;
    }
    double per_s = stations * ROWS_PER_STATION / (static_cast<double>(run.elapsed_ns) / 1e9);
    if (stations == 1) one_per_s = per_s;
    if (stations == UNREAD_STATIONS) read_ratio = line_time_ratio(run);
    TableRow row;
    row.measure = measure;
    row.figure = format_ms(static_cast<double>(run.elapsed_ns)) + ", " + format_fixed(per_s * 60, 1) + " pagers/min";
    row.target = target;
    row.detail = "line-time bound a pager " + format_fixed(LINE_BOUND_MS, 0) + " ms (F5's 1 s pause and " +
                 std::to_string(ROW_BYTES) + " bytes) + the " + std::to_string(GAP_MS) +
                 " ms gap and the two unanswered probes that find it; CPU " + format_fixed(run.cpu_s / stations, 3) +
                 " s a station; the service log read whole, each row done once";
    if (stations > 1 && one_per_s > 0) {
      double ratio = per_s / (stations * one_per_s);
      row.figure += " (" + format_fixed(ratio, 2) + " x N x one)";
      row.verdict = ratio >= THROUGHPUT_TARGET ? VERDICT_MET : VERDICT_MISSED;
      if (row.verdict == VERDICT_MISSED)
        row.why = "the stations' exchanges do not yet overlap: each row's exchange holds the one wait until it ends";
    }
    table_add(row);
  }
  measure_unread_output(o, read_ratio);
}
