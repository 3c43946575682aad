// A directory of a run's own under /tmp (its files, its plan, its log), removed with it.
#pragma once

#include <cstdlib>
#include <string>

#include <unistd.h>

struct Scratch {
  std::string dir;
  explicit Scratch(const char* what) {
    std::string name = std::string("/tmp/kpap-bench-") + what + "-XXXXXX";
    if (mkdtemp(name.data())) dir = name;
  }
  ~Scratch() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path(const std::string& name) const { return dir + "/" + name; }
};
