/*
 * Makes a batch run's id from the clock and this process, and later judges from such an id whether
 * its process still runs. Since a pid can be reused, the check goes on from the pid to the program
 * and then to the start value.
 */
#include "service_log/run_liveness.h"

#include <charconv>
#include <chrono>
#include <cstdint>

#include "platform/process.h"

namespace {

struct RunParts {
  long pid = -1;
  bool stamped = false;
  uint64_t started = 0;
};

// Splits at the first two dashes: "17-42-900" gives pid 42 and started 900. A pid that is missing
// or has other characters in it stays or becomes -1, which run_alive_here takes as not running.
RunParts parts_of(const std::string& run) {
  RunParts parts;
  size_t first = run.find('-');
  if (first == std::string::npos) return parts;
  size_t second = run.find('-', first + 1);
  const char* end = run.data() + (second == std::string::npos ? run.size() : second);
  auto [at, error] = std::from_chars(run.data() + first + 1, end, parts.pid);
  if (error != std::errc() || at != end) parts.pid = -1;
  if (second != std::string::npos) {
    auto [stamp_end, stamp_error] = std::from_chars(run.data() + second + 1, run.data() + run.size(), parts.started);
    parts.stamped = stamp_error == std::errc() && stamp_end == run.data() + run.size();
  }
  return parts;
}

}  // namespace

std::string run_id_now() {
  using namespace std::chrono;
  int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::string run = std::to_string(now) + "-" + std::to_string(process_id());
  uint64_t started = 0;
  std::string program;
  // The third part is left out when the identity can't be had, so readers must accept ids of two
  // parts.
  if (process_identity(process_id(), started, program)) run += "-" + std::to_string(started);
  return run;
}

bool run_alive_here(const std::string& run) {
  RunParts parts = parts_of(run);
  if (parts.pid <= 0 || parts.pid == process_id()) return false;  // this process runs no other run
  if (!process_running(parts.pid)) return false;
  uint64_t started = 0, own_started = 0;
  std::string program, own_program;
  if (!process_identity(parts.pid, started, program)) return true;  // there, and nothing more is known
  if (process_identity(process_id(), own_started, own_program) && program != own_program) return false;
  // An id without a start value is accepted on pid and program alone.
  return !parts.stamped || started == parts.started;
}
