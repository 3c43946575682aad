// The service log's file operations on a POSIX system.
#include "platform/append_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(char* reason, size_t reason_size, const char* what, int error) {
  std::snprintf(reason, reason_size, "%s%s%s", what, *what ? ": " : "", std::strerror(error));
  return false;
}

// Makes every missing directory before the last '/' of path, private to the user.
bool make_parents(const std::string& path, char* reason, size_t reason_size) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return fail(reason, reason_size, directory.c_str(), errno);
  }
  return true;
}

bool write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// A new file appears with its header already in it: the header is written to
// a file of its own, which is then linked under the final name (or finds the
// name taken by another program that got there first).
bool create_with_header(const std::string& path, const char* header, size_t header_size, char* reason, size_t reason_size) {
  std::string temporary = path + ".new-XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return fail(reason, reason_size, "", errno);
  bool written = fchmod(fd, 0600) == 0 && write_all(fd, header, header_size) && fdatasync(fd) == 0;
  int error = errno;
  close(fd);
  bool linked = written && (link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  if (written && !linked) error = errno;
  unlink(temporary.c_str());
  if (linked) return true;
  if (written && (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS)) {
    // A file system without hard links: made in place, header first, by whoever comes first.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST || fail(reason, reason_size, "", errno);
    bool ok = write_all(fd, header, header_size);
    error = errno;
    close(fd);
    return ok || fail(reason, reason_size, "", error);
  }
  return fail(reason, reason_size, "", error);
}

}  // namespace

bool state_directory(const char* program, char* out, size_t out_size) {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return false;
    base = std::string(home) + "/.local/state";
  }
  int n = std::snprintf(out, out_size, "%s/%s", base.c_str(), program);
  return n > 0 && static_cast<size_t>(n) < out_size;
}

void local_time_iso8601(char out[32]) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  size_t n = strftime(out, 32, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(out + n, 32 - n, ".%03ld%c%02ld:%02ld", now.tv_nsec / 1000000, sign, offset / 60, offset % 60);
}

bool append_record(const char* path, const char* header, size_t header_size, const char* record, size_t record_size,
                   char* reason, size_t reason_size) {
  std::string name = path;
  int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    if (!make_parents(name, reason, reason_size)) return false;
    if (!create_with_header(name, header, header_size, reason, reason_size)) return false;
    fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  }
  if (fd < 0) return fail(reason, reason_size, "", errno);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int error = errno;
    close(fd);
    return fail(reason, reason_size, "", error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    std::snprintf(reason, reason_size, "not a regular file");
    return false;
  }
  // One write(): with O_APPEND the kernel places it whole at the end.
  ssize_t n;
  do n = write(fd, record, record_size);
  while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(record_size);
  int error = n < 0 ? errno : EIO;
  if (ok && fdatasync(fd) != 0) {
    ok = false;
    error = errno;
  }
  close(fd);
  return ok || fail(reason, reason_size, "", error);
}
