// A new directory of a test's own under the system's temporary directory.
#pragma once

#include <filesystem>
#include <random>
#include <string>

inline std::string make_temp_dir(const char* prefix) {
  std::random_device random;
  for (;;) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    if (std::filesystem::create_directory(dir)) return dir.string();  // false: the name was taken
  }
}
