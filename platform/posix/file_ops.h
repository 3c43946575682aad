// The POSIX calls behind the settings files, each one a step that a test can
// make fail.
#pragma once

#include <cstddef>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

enum FileStep {
  FILE_ANY,  // matches every step
  FILE_OPEN,
  FILE_READ,
  FILE_CREATE,  // exclusive create of a new file
  FILE_WRITE,
  FILE_FSYNC,
  FILE_CLOSE,
  FILE_RENAME,
  FILE_LSTAT,
  FILE_READLINK,
  FILE_CHMOD,
  FILE_CHOWN,
  FILE_TRUNCATE,
  FILE_UNLINK,
  FILE_STAT,
  FILE_FSTAT,
  FILE_LOCK,
  FILE_LIST,  // opening a directory to look through its names
};

// Test hook: the nth call (counted from when it was set) of step fails with
// error instead of running; nth 0 fails nothing. Counts down to 0 when it fires;
// failed is the step that was failed.
struct FileFault {
  FileStep step;
  int nth;
  int error;
  FileStep failed;
};
extern FileFault file_fault;
// Test hook: the bytes that writes may still put on the device, as on a file
// system about to be full: a write beyond them is short, and one with no room
// left fails with ENOSPC. SIZE_MAX (the default): no limit.
extern size_t file_write_room;
// Test hook: when set, runs ahead of every step (to change the files under
// a step, or to send a signal in the middle of a save).
extern void (*file_step_hook)(FileStep step);

// Opens never make the file the controlling terminal and never wait (a FIFO
// without a writer, a device that blocks in open).
int file_open(const char* path, int flags);
int file_create(const char* path, mode_t mode);
ssize_t file_read(int fd, void* buffer, size_t count);
ssize_t file_write(int fd, const void* buffer, size_t count);
int file_fsync(int fd);
int file_close(int fd);  // the descriptor is released even when this fails
int file_rename(const char* from, const char* to);
int file_stat(const char* path, struct stat* info);  // follows symbolic links
int file_lstat(const char* path, struct stat* info);
int file_fstat(int fd, struct stat* info);
ssize_t file_readlink(const char* path, char* buffer, size_t size);
int file_chmod(int fd, mode_t mode);
int file_chown(int fd, uid_t owner, gid_t group);
int file_truncate(int fd, off_t length);
int file_unlink(const char* path);
int file_lock(int fd);  // an exclusive flock, without waiting
int file_lock_wait(int fd);  // an exclusive flock, waiting for it
DIR* file_list(const char* directory);
