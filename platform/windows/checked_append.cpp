// A record appended under a lock on the file, after a look at what it holds.
// The lock is on one byte far past any log's end (the one every append of a
// record takes), so that it serialises the writers and leaves readers free.
#include <windows.h>

#include <cstdio>

#include "platform/append_file.h"
#include "platform/windows/error_text.h"
#include "platform/windows/file_names.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_io.h"

namespace {

bool fail(PlatformResult& reason, DWORD error) {
  reason = file_error(error);
  return false;
}

bool read_all(HANDLE h, std::string& content) {
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, chunk, sizeof chunk, &n, nullptr)) return false;
    if (n == 0) return true;
    content.append(chunk, n);
  }
}

}  // namespace

namespace {

bool append_checked(const char* path, const std::function<std::string(std::string_view)>& decide,
                    PlatformResult& reason) {
  HANDLE h = CreateFileW(wide_text(path).c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(reason, GetLastError());
  OVERLAPPED at{};
  at.OffsetHigh = LOG_LOCK_OFFSET_HIGH;
  bool ok = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
  DWORD error = GetLastError();
  std::string content;
  if (ok) {
    ok = read_all(h, content);
    error = GetLastError();
  }
  if (ok) {
    std::string record = decide(content);
    DWORD n = 0;
    ok = record.empty() || (WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &n, nullptr) &&
                            n == record.size() && FlushFileBuffers(h));
    error = GetLastError();
  }
  UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
  return ok || fail(reason, error);
}

}  // namespace

PlatformResult append_record_checked(const char* path, const char* header, size_t header_size, bool make_directories,
                                     const std::function<std::string(std::string_view)>& decide) {
  if (names_null_device(path)) {
    decide("");
    return platform_ok();
  }
  PlatformResult reason = append_record(path, header, header_size, "", 0, make_directories);
  if (reason.ok()) append_checked(path, decide, reason);
  return reason;
}
