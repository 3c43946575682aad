// A record appended under a lock on the file, after a look at what it holds;
// the log read from an offset and replaced under that lock.
// The lock is on one byte far past any log's end (the one every append of a
// record takes), so that it serialises the writers and leaves readers free.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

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

namespace {

HANDLE open_shared(const char* path, DWORD access) {
  return CreateFileW(wide_text(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileIdentity identity_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return {};
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool read_from(HANDLE h, uint64_t from, std::string& out, size_t most = SIZE_MAX) {
  char chunk[65536];
  for (uint64_t at = from; most > 0;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(most < sizeof chunk ? most : sizeof chunk);
    if (!ReadFile(h, chunk, want, &n, &where)) return GetLastError() == ERROR_HANDLE_EOF;
    if (n == 0) return true;
    out.append(chunk, n);
    at += n;
    most -= n;
  }
  return true;
}

uint64_t size_of(HANDLE h) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(h, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

bool lock(HANDLE h, OVERLAPPED& at) {
  at = {};
  at.OffsetHigh = LOG_LOCK_OFFSET_HIGH;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

class WindowsLockedFile : public LockedFile {
 public:
  WindowsLockedFile(const char* path, HANDLE h) : path_(path), h_(h) {}
  ~WindowsLockedFile() override { close(); }
  WindowsLockedFile(const WindowsLockedFile&) = delete;
  WindowsLockedFile& operator=(const WindowsLockedFile&) = delete;

  FileIdentity identity() const override { return identity_of(h_); }
  uint64_t size() const override { return size_of(h_); }
  bool read(uint64_t from, std::string& out, size_t most) override {
    return read_from(h_, from, out, most) || failed(GetLastError());
  }

  bool replace(std::string_view content) override {
    std::string temporary = path_ + ".new";
    HANDLE h = CreateFileW(wide_text(temporary).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed(GetLastError());
    DWORD n = 0;
    bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr) && n == content.size() &&
              FlushFileBuffers(h);
    DWORD error = GetLastError();
    CloseHandle(h);
    if (ok) ok = MoveFileExW(wide_text(temporary).c_str(), wide_text(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
      error = GetLastError();
      DeleteFileW(wide_text(temporary).c_str());
      return failed(error);
    }
    close();
    h_ = open_shared(path_.c_str(), GENERIC_READ | FILE_APPEND_DATA);
    if (h_ == INVALID_HANDLE_VALUE || !lock(h_, at_)) return failed(GetLastError());
    locked_ = true;
    return true;
  }

  bool lock_now() { return (locked_ = lock(h_, at_)) || failed(GetLastError()); }
  HANDLE handle() const { return h_; }
  const PlatformResult& failure() const { return failure_; }

 private:
  bool failed(DWORD error) {
    if (failure_.ok()) failure_ = file_error(error);
    return false;
  }
  void close() {
    if (h_ == INVALID_HANDLE_VALUE) return;
    if (locked_) UnlockFileEx(h_, 0, 1, 0, &at_);
    CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    locked_ = false;
  }

  std::string path_;
  HANDLE h_;
  OVERLAPPED at_{};
  bool locked_ = false;
  PlatformResult failure_;
};

}  // namespace

PlatformResult append_record_locked(const char* path, const char* header, size_t header_size, bool make_directories,
                                    const std::function<std::string(LockedFile&)>& decide) {
  PlatformResult reason = append_record(path, header, header_size, "", 0, make_directories);
  if (!reason.ok() || names_null_device(path)) return reason;
  HANDLE h = open_shared(path, GENERIC_READ | FILE_APPEND_DATA);
  if (h == INVALID_HANDLE_VALUE) return file_error(GetLastError());
  WindowsLockedFile file(path, h);
  if (!file.lock_now()) return file.failure();
  std::string record = decide(file);
  if (!file.failure().ok()) return file.failure();
  DWORD n = 0;
  if (!record.empty() && !(WriteFile(file.handle(), record.data(), static_cast<DWORD>(record.size()), &n, nullptr) &&
                           n == record.size() && FlushFileBuffers(file.handle())))
    return file_error(GetLastError());
  return reason;
}

PlatformResult file_read_from(const char* path, uint64_t from, FileIdentity& identity, uint64_t& size,
                              std::string& out) {
  HANDLE h = open_shared(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? platform_failure(2, file_error(error).text)
                                                                          : file_error(error);
  }
  identity = identity_of(h);
  size = size_of(h);
  bool ok = read_from(h, from, out);
  DWORD error = GetLastError();
  CloseHandle(h);
  return ok ? platform_ok() : file_error(error);
}
