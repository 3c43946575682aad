// What the service log needs of the machine: where a user's state files live,
// the local time, and a file that only ever grows by whole lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform_result.h"

// The path of the user's state file called file for program (on Linux
// $XDG_STATE_HOME/program/file, by default ~/.local/state/program/file), into
// out, with the system's own separator throughout. False when the
// environment names no such directory.
bool state_file_path(const char* program, const char* file, char* out, size_t out_size);

// The local time now in ISO 8601, to the millisecond, with its offset:
// 2026-12-24T04:05:06.789+01:00.
void local_time_iso8601(char out[32]);

// Whether path takes every record and keeps none (on Windows the null
// device, NUL): naming it keeps no log.
bool append_discards(const char* path);

// Appends record to the file at path in one write and flushes it to the
// device before returning, so that two programs appending at once never mix
// their records and a crash loses at most the record being written. A file
// that does not exist yet is made first, with header as its first bytes, and
// (make_directories) so are the directories leading to it. Only a regular
// file is opened. Under an exclusive lock, a record is preceded by a line end
// when the file does not end in one (a record cut short by a full disk); the
// file is never truncated. A failure when the record could not be written whole.
PlatformResult append_record(const char* path, const char* header, size_t header_size, const char* record,
                             size_t record_size, bool make_directories);

// Which file a path named when it was read: another identity, or a size
// smaller than what was read before, means the file was replaced, truncated
// or rotated.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A log file opened and locked as append_record does it, for a change that
// depends on what it holds.
class LockedFile {
 public:
  virtual ~LockedFile() = default;
  virtual FileIdentity identity() const = 0;
  virtual uint64_t size() const = 0;
  // The bytes from offset from to the end (at most most of them), appended to out.
  virtual bool read(uint64_t from, std::string& out, size_t most = SIZE_MAX) = 0;
  // Replaces the whole file by content, atomically (a new file renamed over
  // the old one, flushed first); the lock moves to the new file, so that
  // later appends under it go there.
  virtual bool replace(std::string_view content) = 0;
};

// A record that depends on what the file holds (a claim that no other
// program may make at the same time): the file is opened (or made) and
// locked as append_record does it and given to decide, which may read it
// from any offset and replace it; the record decide returns ("" for none) is
// appended and flushed before the lock is let go. A failure when a read, the
// replacement or the record failed.
PlatformResult append_record_locked(const char* path, const char* header, size_t header_size, bool make_directories,
                                    const std::function<std::string(LockedFile& file)>& decide);

// Reads the file at path from offset from to its end, without a lock, into
// out, with the identity and size of the file read. A missing file is a
// failure with code ENOENT (2).
PlatformResult file_read_from(const char* path, uint64_t from, FileIdentity& identity, uint64_t& size,
                              std::string& out);
