// The service log's file operations on a POSIX system.
#include "platform/append_file.h"

#include "platform/posix/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(PlatformResult& reason, const char* what, int error) {
  reason = platform_failure(error, std::string(what) + (*what ? ": " : "") + std::strerror(error));
  return false;
}

// Makes every missing directory before the last '/' of path, private to the user.
bool make_parents(const std::string& path, PlatformResult& reason) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return fail(reason, directory.c_str(), errno);
  }
  return true;
}

bool not_regular(PlatformResult& reason) {
  reason = platform_failure(-1, "not a regular file");
  return false;
}

// The failure of a call on fd, with its reason; fd is closed.
bool closed_failing(int fd, PlatformResult& reason) {
  int error = errno;
  file_close(fd);
  return fail(reason, "", error);
}

// Every byte written, or false with errno saying why: a short write is
// followed by another, whose failure gives the system's reason (ENOSPC).
bool write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = file_write(fd, bytes, count);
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
bool create_with_header(const std::string& path, const char* header, size_t header_size, PlatformResult& reason) {
  std::string temporary = path + ".new-XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return fail(reason, "", errno);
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
    if (fd < 0) return errno == EEXIST || fail(reason, "", errno);
    bool ok = write_all(fd, header, header_size);
    error = errno;
    close(fd);
    return ok || fail(reason, "", error);
  }
  return fail(reason, "", error);
}

}  // namespace

// The null device is no file: a log named so is refused as any device is.
bool append_discards(const char*) { return false; }

bool state_file_path(const char* program, const char* file, char* out, size_t out_size) {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return false;
    base = std::string(home) + "/.local/state";
  }
  int n = std::snprintf(out, out_size, "%s/%s/%s", base.c_str(), program, file);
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

namespace {

// The log opened for appending, made with its header first when it is
// missing, and locked: no other kpap appends until it is closed. -1 after
// saying why in reason.
int open_locked(const char* path, const char* header, size_t header_size, bool make_directories, PlatformResult& reason,
                int retries = 8) {
  std::string name = path;
  // What the path is, before it is opened: a device or a FIFO is never opened.
  struct stat info;
  if (file_stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return not_regular(reason), -1;
  int fd = file_open(path, O_RDWR | O_APPEND);
  if (fd < 0 && errno == ENOENT) {
    if (make_directories && !make_parents(name, reason)) return -1;
    if (!create_with_header(name, header, header_size, reason)) return -1;
    fd = file_open(path, O_RDWR | O_APPEND);
  }
  if (fd < 0) return fail(reason, "", errno), -1;
  if (file_fstat(fd, &info) != 0) return closed_failing(fd, reason), -1;
  if (!S_ISREG(info.st_mode)) {
    file_close(fd);
    return not_regular(reason), -1;
  }
  if (file_lock_wait(fd) != 0) return closed_failing(fd, reason), -1;
  // A log replaced (rewritten with a new header) while this waited for its
  // lock is no longer the log: the lock is taken again on the file now there.
  struct stat now;
  if (file_stat(path, &now) == 0 && (now.st_dev != info.st_dev || now.st_ino != info.st_ino) && retries > 0) {
    file_close(fd);
    return open_locked(path, header, header_size, make_directories, reason, retries - 1);
  }
  return fd;
}

// Under the lock no other kpap appends: the end seen is the end written to.
// A record cut short before (a full disk) is ended, never truncated away.
bool append_locked(int fd, const char* record, size_t record_size, PlatformResult& reason) {
  struct stat info;
  if (file_fstat(fd, &info) != 0) return closed_failing(fd, reason);
  std::string line;
  char last = '\n';
  if (info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) != 1) last = '\n';
  if (last != '\n') line = "\r\n";
  line.append(record, record_size);
  bool ok = write_all(fd, line.data(), line.size()) && file_fsync(fd) == 0;
  if (!ok) return closed_failing(fd, reason);
  file_close(fd);  // releases the lock
  return true;
}

}  // namespace

PlatformResult append_record(const char* path, const char* header, size_t header_size, const char* record,
                             size_t record_size, bool make_directories) {
  PlatformResult reason;
  int fd = open_locked(path, header, header_size, make_directories, reason);
  if (fd >= 0) append_locked(fd, record, record_size, reason);
  return reason;
}

namespace {

class PosixLockedFile : public LockedFile {
 public:
  PosixLockedFile(const char* path, int fd) : path_(path), fd_(fd) {}
  ~PosixLockedFile() override {
    if (fd_ >= 0) file_close(fd_);
  }
  PosixLockedFile(const PosixLockedFile&) = delete;
  PosixLockedFile& operator=(const PosixLockedFile&) = delete;

  FileIdentity identity() const override {
    struct stat info {};
    if (file_fstat(fd_, &info) != 0) return {};
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  }

  uint64_t size() const override {
    struct stat info {};
    return file_fstat(fd_, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  }

  bool read(uint64_t from, std::string& out, size_t most) override {
    constexpr size_t CHUNK = 65536;
    for (off_t at = static_cast<off_t>(from); most > 0;) {
      size_t had = out.size(), want = std::min(CHUNK, most);
      out.resize(had + want);  // read straight into the text: no large buffer on the stack
      ssize_t n = pread(fd_, out.data() + had, want, at);
      out.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed(errno);
      if (n == 0) return true;
      at += n;
      most -= static_cast<size_t>(n);
    }
    return true;
  }

  bool replace(std::string_view content) override {
    std::string temporary = path_ + ".new-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return failed(errno);
    struct stat info {};
    bool ok = file_fstat(fd_, &info) == 0 && fchmod(fd, info.st_mode & 07777) == 0 && file_lock_wait(fd) == 0 &&
              write_all(fd, content.data(), content.size()) && file_fsync(fd) == 0 &&
              file_rename(temporary.c_str(), path_.c_str()) == 0;
    int error = errno;
    if (!ok) {
      unlink(temporary.c_str());
      file_close(fd);
      return failed(error);
    }
    file_close(fd_);  // the old file's lock goes; whoever waited for it finds the new file
    fd_ = fd;
    int directory = open(std::filesystem::path(path_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {  // the rename itself reaches the device
      fsync(directory);
      close(directory);
    }
    return true;
  }

  int take() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  const PlatformResult& failure() const { return failure_; }

 private:
  bool failed(int error) {
    if (failure_.ok()) fail(failure_, "", error);
    return false;
  }

  std::string path_;
  int fd_;
  PlatformResult failure_;
};

}  // namespace

PlatformResult append_record_locked(const char* path, const char* header, size_t header_size, bool make_directories,
                                    const std::function<std::string(LockedFile&)>& decide) {
  PlatformResult reason;
  int fd = open_locked(path, header, header_size, make_directories, reason);
  if (fd < 0) return reason;
  PosixLockedFile file(path, fd);
  std::string record = decide(file);
  if (!file.failure().ok()) return file.failure();
  if (!record.empty()) append_locked(file.take(), record.data(), record.size(), reason);
  return reason;
}

PlatformResult file_read_from(const char* path, uint64_t from, FileIdentity& identity, uint64_t& size,
                              std::string& out) {
  PlatformResult reason;
  struct stat info;
  if (file_stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return not_regular(reason), reason;
  int fd = file_open(path, O_RDONLY);
  if (fd < 0) return fail(reason, "", errno), reason;
  if (file_fstat(fd, &info) != 0) return closed_failing(fd, reason), reason;
  if (!S_ISREG(info.st_mode)) {
    file_close(fd);
    return not_regular(reason), reason;
  }
  identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  size = static_cast<uint64_t>(info.st_size);
  PosixLockedFile file(path, fd);  // read only: never locked, never replaced
  file.read(from, out, SIZE_MAX);
  return file.failure();
}
