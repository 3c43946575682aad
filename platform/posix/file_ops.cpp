/*
 * Wraps each system call so that it first asks fails whether this call is the one to break. If it
 * is, the wrapper returns its failure value with errno taken from file_fault, and the system call
 * is not made; only file_close makes it regardless. The fault, the hook and the write room are
 * plain globals shared by all callers, with no locking.
 */
#include "platform/posix/file_ops.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileFault file_fault = {FILE_ANY, 0, 0, FILE_ANY};
void (*file_step_hook)(FileStep) = nullptr;
size_t file_write_room = SIZE_MAX;

namespace {

// The hook runs before the fault is looked at, so it can set one for this very step. With nth 3 on
// FILE_WRITE, two writes pass and leave nth at 1, the third fails, and later ones pass again.
bool fails(FileStep step) {
  if (file_step_hook) file_step_hook(step);
  if (file_fault.nth <= 0 || (file_fault.step != FILE_ANY && file_fault.step != step)) return false;
  if (--file_fault.nth > 0) return false;
  file_fault.failed = step;
  errno = file_fault.error;
  return true;
}

constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

int file_open(const char* path, int flags) {
  if (fails(FILE_OPEN)) return -1;
  return ::open(path, flags | OPEN_FLAGS);
}

int file_create(const char* path, mode_t mode) {
  if (fails(FILE_CREATE)) return -1;
  return ::open(path, O_RDWR | O_CREAT | O_EXCL | OPEN_FLAGS, mode);
}

ssize_t file_read(int fd, void* buffer, size_t count) {
  if (fails(FILE_READ)) return -1;
  return ::read(fd, buffer, count);
}

ssize_t file_write(int fd, const void* buffer, size_t count) {
  if (fails(FILE_WRITE)) return -1;
  if (file_write_room != SIZE_MAX) {
    if (count > 0 && file_write_room == 0) {
      errno = ENOSPC;
      return -1;
    }
    // With room for 10 bytes, a write of 16 puts down at most 10; once the room is used up, the
    // next one fails with ENOSPC.
    if (count > file_write_room) count = file_write_room;
  }
  ssize_t n = ::write(fd, buffer, count);
  if (n > 0 && file_write_room != SIZE_MAX) file_write_room -= static_cast<size_t>(n);
  return n;
}

int file_fsync(int fd) {
  if (fails(FILE_FSYNC)) return -1;
  return ::fsync(fd);
}

int file_close(int fd) {
  // Closed before the fault is asked for, so a made-up failure leaks no descriptor.
  int result = ::close(fd);
  if (fails(FILE_CLOSE)) return -1;
  return result;
}

int file_rename(const char* from, const char* to) {
  if (fails(FILE_RENAME)) return -1;
  return ::rename(from, to);
}

int file_stat(const char* path, struct stat* info) {
  if (fails(FILE_STAT)) return -1;
  return ::stat(path, info);
}

int file_lstat(const char* path, struct stat* info) {
  if (fails(FILE_LSTAT)) return -1;
  return ::lstat(path, info);
}

int file_fstat(int fd, struct stat* info) {
  if (fails(FILE_FSTAT)) return -1;
  return ::fstat(fd, info);
}

ssize_t file_readlink(const char* path, char* buffer, size_t size) {
  if (fails(FILE_READLINK)) return -1;
  return ::readlink(path, buffer, size);
}

int file_chmod(int fd, mode_t mode) {
  if (fails(FILE_CHMOD)) return -1;
  return ::fchmod(fd, mode);
}

int file_chown(int fd, uid_t owner, gid_t group) {
  if (fails(FILE_CHOWN)) return -1;
  return ::fchown(fd, owner, group);
}

int file_truncate(int fd, off_t length) {
  if (fails(FILE_TRUNCATE)) return -1;
  return ::ftruncate(fd, length);
}

int file_unlink(const char* path) {
  if (fails(FILE_UNLINK)) return -1;
  return ::unlink(path);
}

int file_lock(int fd) {
  if (fails(FILE_LOCK)) return -1;
  return ::flock(fd, LOCK_EX | LOCK_NB);
}

int file_lock_wait(int fd) {
  if (fails(FILE_LOCK)) return -1;
  int result;
  // The fault is asked for once, ahead of the loop: a retry after a signal is not counted as
  // another step.
  do result = ::flock(fd, LOCK_EX);
  while (result != 0 && errno == EINTR);
  return result;
}

DIR* file_list(const char* directory) {
  if (fails(FILE_LIST)) return nullptr;
  return ::opendir(directory);
}
