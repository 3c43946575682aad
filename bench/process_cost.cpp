/*
 * Adds up what a process or a single thread has used, from the text files under /proc. CPU ticks
 * come from one stat file, while run time and context switches are summed thread by thread into
 * the same ProcessCost. The figures are totals since the start, so the cost of an interval is the
 * difference of two readings.
 */
#include "bench/process_cost.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Skipping fields 3 to 13 leaves the stream at utime (14), with stime (15) next.
constexpr int UTIME_AFTER_NAME = 11;  // field 14 of stat counts from field 3, the first after the name

bool read_stat_ticks(const std::string& dir, int64_t& ticks) {
  std::ifstream in(dir + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may itself hold spaces and parentheses, so counting starts after the last one.
  size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  for (int i = 0; i < UTIME_AFTER_NAME && fields >> field; ++i) {
  }
  int64_t utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return false;
  ticks = utime + stime;
  return true;
}

void add_task(const std::string& task_dir, ProcessCost& cost) {
  std::ifstream schedstat(task_dir + "/schedstat");
  int64_t run = 0;
  if (schedstat >> run) {
    // The first readable figure replaces the -1 of "not available" by 0 before adding.
    cost.run_ns = (cost.run_ns < 0 ? 0 : cost.run_ns) + run;
  }
  std::ifstream status(task_dir + "/status");
  for (std::string line; std::getline(status, line);) {
    // The match must be at the line's start, as the nonvoluntary label contains this one.
    bool voluntary = line.rfind("voluntary_ctxt_switches:", 0) == 0;
    if (voluntary || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      int64_t n = std::stoll(line.substr(line.find(':') + 1));
      cost.switches += n;
      if (voluntary) cost.voluntary += n;
    }
  }
}

}  // namespace

bool process_cost(pid_t pid, ProcessCost& cost) {
  cost = ProcessCost{};
  if (!read_stat_ticks("/proc/" + std::to_string(pid), cost.cpu_ticks)) return false;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') add_task(tasks + "/" + entry->d_name, cost);
  closedir(dir);
  return true;
}

bool thread_cost(ProcessCost& cost) {
  cost = ProcessCost{};
  if (!read_stat_ticks("/proc/thread-self", cost.cpu_ticks)) return false;
  add_task("/proc/thread-self", cost);
  return true;
}

// At 100 ticks a second, 10000000 ns.
int64_t tick_ns() { return 1000000000 / sysconf(_SC_CLK_TCK); }
