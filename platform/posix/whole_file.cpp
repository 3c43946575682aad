/*
 * Reads a file or pipe whole into a string, checks a name meant for output and makes names
 * absolute.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

// A pipe is read as well as a file (a plan given as <(...)).
PlatformResult file_read_all(const char* name, std::string& text) {
  text.clear();
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform_failure(errno, std::strerror(errno));
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  // Kept before close, which may change errno; text still holds what was read before a failure.
  int error = n < 0 ? errno : 0;
  close(fd);
  if (error) return platform_failure(error, std::strerror(error));
  return platform_ok();
}

// A name that stat cannot find, such as a file yet to be made, passes.
const char* file_output_refused(const char* name) {
  struct stat info;
  if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) return "not a regular file";
  return nullptr;
}

std::string file_absolute(const std::string& name) {
  std::error_code ignored;
  // Works on the text alone: a/../b becomes b even where a is a symbolic link.
  return std::filesystem::absolute(name, ignored).lexically_normal().string();
}
