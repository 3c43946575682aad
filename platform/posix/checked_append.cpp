// A record appended under the file's lock, after a look at what it holds.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/append_file.h"

namespace {

bool fail(char* reason, size_t reason_size, int error) {
  std::snprintf(reason, reason_size, "%s", std::strerror(error));
  return false;
}

// Reads from offset 0 until pread returns 0, leaving the descriptor's own position alone. The
// bytes are added to content, so it must come in empty.
bool read_all(int fd, std::string& content) {
  char chunk[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    content.append(chunk, static_cast<size_t>(n));
    at += n;
  }
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, and the caller makes its message from errno.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool append_record_checked(const char* path, const char* header, size_t header_size,
                           const std::function<std::string(std::string_view)>& decide, char* reason,
                           size_t reason_size) {
  // The open below has no O_CREAT, so a file still missing after this call makes it fail.
  if (!append_record(path, header, header_size, "", 0, reason, reason_size)) return false;
  int fd = open(path, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(reason, reason_size, errno);
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  // Copied after each step, since close may change errno before fail gets to use it.
  int error = errno;
  if (ok && !S_ISREG(info.st_mode)) {
    close(fd);
    std::snprintf(reason, reason_size, "not a regular file");
    return false;
  }
  if (ok) {
    while ((ok = flock(fd, LOCK_EX) == 0) == false && errno == EINTR) {
    }
    error = errno;
  }
  std::string content;
  if (ok) {
    ok = read_all(fd, content);
    error = errno;
  }
  if (ok) {
    // decide runs with the lock held, so no one else who takes this lock can append between its
    // look and the write. An empty record writes nothing and counts as success.
    std::string record = decide(content);
    ok = record.empty() || (write_all(fd, record) && fdatasync(fd) == 0);
    error = errno;
  }
  close(fd);  // also lets the lock go
  return ok || fail(reason, reason_size, error);
}
