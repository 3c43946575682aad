// The service log's file operations on Windows: the log lives in the user's
// local application data; each record is one write to a handle opened for
// appending only, which the system places whole at the end, then flushed.
#include "platform/append_file.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/windows/error_text.h"
#include "platform/windows/file_names.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_io.h"

namespace {

bool fail(PlatformResult& reason, DWORD error) {
  reason = file_error(error);
  return false;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Makes every missing directory before the last separator of path (create),
// or only says what is wrong with them: a file in the way, one not there.
bool make_parents(const std::string& path, bool create, PlatformResult& reason) {
  size_t start = path.size() > 2 && path[1] == ':' ? 3 : 1;  // past "C:\" or a leading separator
  for (size_t i = start; i < path.size(); ++i) {
    if (!is_separator(path[i])) continue;
    std::string directory = path.substr(0, i);
    if (create && CreateDirectoryW(wide_text(directory).c_str(), nullptr)) continue;
    DWORD error = create ? GetLastError()
                         : GetFileAttributesW(wide_text(directory).c_str()) == INVALID_FILE_ATTRIBUTES ? ERROR_PATH_NOT_FOUND
                                                                                           : ERROR_ALREADY_EXISTS;
    if (error != ERROR_ALREADY_EXISTS) return fail(reason, error);
    DWORD attributes = GetFileAttributesW(wide_text(directory).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      reason = platform_failure(-1, "Not a directory");
      return false;
    }
  }
  return true;
}

HANDLE open_for_append(const char* path) {
  return CreateFileW(wide_text(path).c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether the file's last byte is a line end (or it is empty).
bool ends_in_line_end(HANDLE h) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart == 0) return true;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
  char last = '\n';
  DWORD n = 0;
  return !ReadFile(h, &last, 1, &n, &at) || n != 1 || last == '\n';
}

bool write_whole(HANDLE h, const char* bytes, size_t count) {
  DWORD n = 0;
  return WriteFile(h, bytes, static_cast<DWORD>(count), &n, nullptr) && n == count;
}

// A new file appears with its header already in it: the header is written to
// a file of its own, which is then moved to the final name unless another
// program got there first.
bool create_with_header(const char* path, const char* header, size_t header_size, PlatformResult& reason) {
  std::string temporary = std::string(path) + ".new-" + std::to_string(GetCurrentProcessId());
  HANDLE h = CreateFileW(wide_text(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(reason, GetLastError());
  bool written = write_whole(h, header, header_size) && FlushFileBuffers(h);
  DWORD error = GetLastError();
  CloseHandle(h);
  bool moved = written && MoveFileExW(wide_text(temporary).c_str(), wide_text(path).c_str(), MOVEFILE_WRITE_THROUGH);
  if (written && !moved) error = GetLastError();
  if (!moved) DeleteFileW(wide_text(temporary).c_str());
  return moved || error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || fail(reason, error);
}

}  // namespace

bool state_file_path(const char* program, const char* file, char* out, size_t out_size) {
  const char* base = environment_value("LOCALAPPDATA");
  if (!base || !*base) return false;
  int n = std::snprintf(out, out_size, "%s\\%s\\%s", base, program, file);
  return n > 0 && static_cast<size_t>(n) < out_size;
}

void local_time_iso8601(char out[32]) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  TIME_ZONE_INFORMATION zone;
  DWORD which = GetTimeZoneInformation(&zone);
  long bias = zone.Bias;
  if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  long offset = -bias;  // minutes east of UTC
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(out, 32, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02ld:%02ld", local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute, local.wSecond, local.wMilliseconds, sign, offset / 60 % 100, offset % 60);
}

bool append_discards(const char* path) { return names_null_device(path); }

namespace {

bool append(const char* path, const char* header, size_t header_size, const char* record, size_t record_size,
            bool make_directories, PlatformResult& reason) {
  // NUL takes every record and keeps none, as everywhere on Windows: it is
  // how a log is turned off where the shell cannot set a variable empty.
  if (names_null_device(path)) return true;
  if (const char* refused = file_name_refused(path)) {
    reason = platform_failure(-1, refused);
    return false;
  }
  HANDLE h = open_for_append(path);
  if (h == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
    if (!make_parents(path, make_directories, reason)) return false;
    if (!create_with_header(path, header, header_size, reason)) return false;
    h = open_for_append(path);
  }
  if (h == INVALID_HANDLE_VALUE) return fail(reason, GetLastError());
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    reason = platform_failure(-1, "not a regular file");
    return false;
  }
  if (record_size == 0) {
    CloseHandle(h);
    return true;
  }
  // Under the lock no other kpap appends: a record cut short before (a full
  // disk) is ended first, never truncated away.
  OVERLAPPED lock{};
  lock.OffsetHigh = LOG_LOCK_OFFSET_HIGH;
  bool ok = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock);
  std::string line = ok && !ends_in_line_end(h) ? "\r\n" : "";
  line.append(record, record_size);
  ok = ok && write_whole(h, line.data(), line.size()) && FlushFileBuffers(h);
  DWORD error = GetLastError();
  UnlockFileEx(h, 0, 1, 0, &lock);
  CloseHandle(h);
  return ok || fail(reason, error);
}

}  // namespace

PlatformResult append_record(const char* path, const char* header, size_t header_size, const char* record,
                             size_t record_size, bool make_directories) {
  PlatformResult reason;
  append(path, header, header_size, record, record_size, make_directories, reason);
  return reason;
}
