#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

void program_arguments(int, char**&) {}

const char* environment_value(const char* name) { return std::getenv(name); }

std::string host_name() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  return name;
}

long process_id() { return static_cast<long>(getpid()); }

bool process_running(long pid) {
  if (pid <= 0) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A process that has ended but whose parent has not yet waited for it is there no more.
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(stat_file, stat)) return true;
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || (stat[close + 2] != 'Z' && stat[close + 2] != 'X');
}

bool process_identity(long pid, uint64_t& started, std::string& program) {
  if (pid <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat_file(proc + "/stat"), comm_file(proc + "/comm");
  std::string stat;
  if (!std::getline(stat_file, stat) || !std::getline(comm_file, program)) return false;
  // The program's name stands in brackets and may hold blanks: the fields after it are counted from the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size()) return false;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) started = std::strtoull(field.c_str(), nullptr, 10);  // clock ticks since boot
  return static_cast<bool>(fields);
}
