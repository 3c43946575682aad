// The command line's cost: kpap write (frame check, seven banks, read-back)
// as a command against its line time, under the bound F4 has on the screens,
// and its wall-clock time at 9600 bit/s; and a batch of pagers with the
// operator's Enter answered at once, against the time the pager's side takes
// (its line, the pause of F5, the answers it waits for). Each run logs into a
// service log of its own, so the log's flush to the disk is in the figures.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "bench/link_runs.h"
#include "bench/measure.h"
#include "bench/pager_side.h"
#include "bench/scratch.h"
#include "bench/stats.h"
#include "bench/table.h"
#include "sim/pty_line.h"

namespace {

constexpr double RATIO_TARGET = 1.05;  // as F4's on the screens

// kpap running a command, answers on its standard input, its first words of trouble kept.
struct Command {
  pid_t pid = -1;
  int64_t start_ns = 0;
};

Command start(const BenchOptions& o, const Scratch& s, const std::vector<std::string>& args, const std::string& input) {
  Command c;
  c.start_ns = now_ns();
  c.pid = fork();
  if (c.pid == 0) {
    if (chdir(s.dir.c_str()) != 0) _exit(126);
    int in = open(input.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    int err = open(s.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || null < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("KPAP_LOG", s.path("service-log.csv").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(o.kpap.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(o.kpap.c_str(), argv.data());
    _exit(127);
  }
  return c;
}

// The exit status, and the time from the start to the exit.
int finish(Command& c, bool served, int64_t& elapsed_ns) {
  if (!served) kill(c.pid, SIGKILL);
  int status = 0;
  waitpid(c.pid, &status, 0);
  elapsed_ns = now_ns() - c.start_ns;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

struct WriteRun {
  Exchange x;
  int64_t elapsed_ns = 0;
};

// kpap read -o, unpaced, for the file the writes take.
bool make_settings_file(const BenchOptions& o, const Scratch& s, const PtyLine& line, SimPager& pager, std::string& error) {
  std::ofstream(s.path("no-input")).close();
  Command c = start(o, s, {"read", "-p", line.path, "-o", s.path("pager.cfg")}, s.path("no-input"));
  Exchange x;
  bool served = serve_exchange(pager, line.master, F3_BYTES, false, false, 10000, x);
  int64_t elapsed = 0;
  if (finish(c, served, elapsed) == 0) return true;
  error = "kpap read failed: " + first_line(s.path("stderr"));
  return false;
}

// Runs of kpap write, paced or not; false with error at the first failure.
bool run_writes(const BenchOptions& o, const Scratch& s, const PtyLine& line, SimPager& pager, int runs, bool pace,
                std::vector<WriteRun>& done, std::string& error) {
  for (int i = 0; i < runs; ++i) {
    WriteRun r;
    Command c = start(o, s, {"write", s.path("pager.cfg"), "-p", line.path}, s.path("no-input"));
    bool served = serve_exchange(pager, line.master, F4_BYTES, pace, o.spin, 20000, r.x);
    if (finish(c, served, r.elapsed_ns) != 0) {
      error = served ? "kpap write failed: " + first_line(s.path("stderr")) : "the exchange stopped";
      return false;
    }
    done.push_back(r);
  }
  return true;
}

void write_rows(const BenchOptions& o) {
  const std::string ratio_measure = "kpap write, (line time + turnarounds) / line time";
  const std::string paced_measure = "kpap write at 9600 bit/s, start to exit";
  const std::string line_ms = format_ms(static_cast<double>(line_time_ns(F4_BYTES)));
  Scratch s("cli");
  PtyLine line;
  SimPager pager;
  sim_reset(pager, true);
  std::string error;
  if (!pty_line_open(line)) error = "cannot create a pseudo-terminal for the line";
  std::vector<WriteRun> unpaced, paced;
  if (error.empty() && make_settings_file(o, s, line, pager, error))
    run_writes(o, s, line, pager, o.link_runs, false, unpaced, error);
  if (!error.empty()) {
    table_failed(ratio_measure, "<= 1.05", error);
    return;
  }
  // Worked out as F4's ratio on the screens is: the same bytes, the same bound.
  std::vector<int64_t> ratios, turnarounds;
  for (const WriteRun& r : unpaced) {
    double l = static_cast<double>(line_time_ns(F4_BYTES));
    ratios.push_back(static_cast<int64_t>((l + static_cast<double>(total(r.x.turnaround_ns))) / l * 1e6 + 0.5));
    turnarounds.insert(turnarounds.end(), r.x.turnaround_ns.begin(), r.x.turnaround_ns.end());
  }
  double ratio = median(ratios) / 1e6;
  TableRow row;
  row.measure = ratio_measure;
  row.figure = format_fixed(ratio, 4);
  row.target = "<= 1.05";
  row.verdict = ratio <= RATIO_TARGET ? VERDICT_MET : VERDICT_MISSED;
  row.detail = "median of " + std::to_string(unpaced.size()) + " runs of the " + std::to_string(F4_BYTES) +
               " bytes of F4, each a new process; turnarounds: median " + format_us(median(turnarounds)) +
               ", 95th percentile " + format_us(percentile(turnarounds, 0.95));
  if (row.verdict == VERDICT_MISSED)
    row.why = "the command answers the pager through the same link code as F4: compare F4's row above, made at "
              "the same time";
  table_add(row);

  if (!o.pace) return;
  if (!run_writes(o, s, line, pager, o.paced_runs, true, paced, error)) {
    table_failed(paced_measure, "line " + line_ms, error);
    return;
  }
  std::vector<int64_t> elapsed, beyond;
  for (const WriteRun& r : paced) {
    elapsed.push_back(r.elapsed_ns);
    beyond.push_back(r.elapsed_ns - (r.x.last_ns - r.x.first_ns));
  }
  row = TableRow{};
  row.measure = paced_measure;
  row.figure = format_ms(median(elapsed));
  row.target = "line " + line_ms;
  row.detail = "median of " + std::to_string(paced.size()) + " runs; beyond the exchange (the process, the file, the "
               "port, the service log): " + format_ms(median(beyond)) + "; the line time is a reference, not a target";
  table_add(row);
}

void batch_row(const BenchOptions& o) {
  const int pagers = o.batch_pagers;
  const std::string measure = "kpap batch of " + std::to_string(pagers) + " pagers at 9600 bit/s, Enter at once";
  const int64_t floor_ns = pagers * (SERVICE_MODE_PAUSE_NS + line_time_ns(ROW_BYTES));
  const std::string target = "<= 1.05 x the pager's time";
  Scratch s("cli");
  {
    std::ofstream plan(s.path("plan.csv"), std::ios::binary);
    std::ofstream answers(s.path("answers"));
    plan << "capcode_a,user_name\r\n";
    for (int i = 0; i < pagers; ++i) {
      plan << 1111 + 8 * i << ",Unit " << i + 1 << "\r\n";
      answers << "\n";
    }
  }
  PtyLine line;
  if (!pty_line_open(line)) return table_failed(measure, target, "cannot create a pseudo-terminal for the line");
  SimPager pager;
  sim_reset(pager, false);
  Command c = start(o, s, {"batch", s.path("plan.csv"), "-p", line.path}, s.path("answers"));
  Exchange x;
  bool served = serve_exchange(pager, line.master, pagers * ROW_BYTES, true, o.spin, pagers * 5000 + 10000, x, true);
  int64_t elapsed = 0;
  int status = finish(c, served, elapsed);
  if (status != 0)
    return table_failed(measure, target,
                        served ? "kpap batch ended with status " + std::to_string(status) + ": " + first_line(s.path("stderr"))
                               : "the exchange stopped after " + std::to_string(x.from_programmer + x.to_programmer) + " bytes");
  // The pager's side of the time (its line, F5's pause, the answers it waits
  // for) against the whole: what is left is the command line's own work.
  // A wait of the pager longer than this is F5's pause or the gap between two
  // rows, not an answer: the pause is in the floor, the gap is the command's.
  constexpr int64_t LONGEST_ANSWER_NS = 20000000;
  std::vector<int64_t> answers;
  for (int64_t t : x.turnaround_ns)
    if (t <= LONGEST_ANSWER_NS) answers.push_back(t);
  const int64_t answers_ns = total(answers);
  const double bound = static_cast<double>(floor_ns + answers_ns);
  const double ratio = static_cast<double>(elapsed) / bound;
  TableRow row;
  row.measure = measure;
  row.figure = format_ms(static_cast<double>(elapsed));
  row.target = "<= 1.05 x " + format_ms(bound);
  row.verdict = ratio <= RATIO_TARGET ? VERDICT_MET : VERDICT_MISSED;
  row.detail = format_ms(static_cast<double>(elapsed) / pagers) + " a pager; the bound is per pager F5's 1 s pause, the line time of " +
               std::to_string(ROW_BYTES) + " bytes (F5, F4, F6) and kpap's answers to the pager (" +
               format_ms(static_cast<double>(answers_ns) / pagers) + ", median " + format_us(median(answers)) +
               "); beyond it, the questions, the file work and " + std::to_string(pagers * 4) + " service log lines: " +
               format_ms((static_cast<double>(elapsed) - bound) / pagers) + " a pager";
  if (row.verdict == VERDICT_MISSED)
    row.why = "each row's own work (the question, the settings, four log lines each flushed to the disk) is over 5 % "
              "of its exchanges";
  table_add(row);
}

}  // namespace

void measure_command_line(const BenchOptions& o) {
  table_section("Command line: the same exchanges as a command, with the service log written");
  write_rows(o);
  batch_row(o);
}
