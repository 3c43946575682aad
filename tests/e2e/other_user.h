// Running a program as a user without any of the test's groups (nobody),
// for the checks that root would pass anyway.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

constexpr char SETPRIV[] = "/usr/bin/setpriv";

// The command line that runs binary with args as nobody.
inline std::vector<std::string> as_other_user(const std::string& binary, const std::vector<std::string>& args = {}) {
  std::vector<std::string> line = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", binary};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

// Why binary cannot be run as nobody here; "" when it can.
inline std::string other_user_unavailable(const std::string& binary) {
  if (geteuid() != 0) return "needs root to run a program as another user";
  if (access(SETPRIV, X_OK) != 0) return std::string(SETPRIV) + " is not installed";
  PlainRun run = run_plain(SETPRIV, as_other_user(binary, {"--version"}));
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
    return "nobody cannot run " + binary + " (is its directory reachable?): " + run.err;
  return "";
}
