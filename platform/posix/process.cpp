#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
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
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
