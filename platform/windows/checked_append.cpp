// The log read from an offset, and changed under its writers' lock after a
// look at what it holds.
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

// Sharing delete access matters: without it, this open handle would stop others from renaming or
// deleting the log.
HANDLE open_shared(const char* path, DWORD access) {
  return CreateFileW(wide_text(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Joins the two 32-bit halves of the file index: high 1 and low 2 give 0x100000002. A failed query
// gives an empty identity, not an error.
FileIdentity identity_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return {};
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Appends to out at most `most` bytes, starting at offset from. Each read carries its own offset,
// so the handle's file position does not matter. Reaching the end of the file counts as success,
// also when from lies beyond it. A file of 150000 bytes read from 0 comes in pieces of 65536,
// 65536 and 18928, and the next read finds the end.
bool read_from(HANDLE h, uint64_t from, std::string& out, size_t most = SIZE_MAX) {
  constexpr size_t CHUNK = 65536;
  for (uint64_t at = from; most > 0;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    size_t had = out.size(), want = most < CHUNK ? most : CHUNK;
    out.resize(had + want);  // read straight into the text: no large buffer on the stack
    DWORD n = 0;
    bool ok = ReadFile(h, out.data() + had, static_cast<DWORD>(want), &n, &where);
    // Cuts off the part the read did not fill; after an error, what earlier rounds read stays in
    // out.
    out.resize(had + n);
    if (!ok) return GetLastError() == ERROR_HANDLE_EOF;
    if (n == 0) return true;
    at += n;
    most -= n;
  }
  return true;
}

// A failed query also gives 0, so the result alone does not tell it from an empty file.
uint64_t size_of(HANDLE h) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(h, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

// Waits until the lock is free. The caller keeps at, since unlocking must name the same offset.
bool lock(HANDLE h, OVERLAPPED& at) {
  at = {};
  at.OffsetHigh = LOG_LOCK_OFFSET_HIGH;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

// Owns the handle and its lock, and releases both when destroyed; a copy would close the same
// handle twice. The first failure is remembered, so the caller can check once after several
// operations.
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

  // Puts content in place of the whole log by way of a second file moved over its name. Afterwards
  // identity, size, read and the final append all work on the new file.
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
    // The old handle and its lock belong to the file just displaced, not to the name, so the new
    // file must be opened and locked in its own right.
    close();
    h_ = open_shared(path_.c_str(), GENERIC_READ | FILE_APPEND_DATA);
    if (h_ == INVALID_HANDLE_VALUE || !lock(h_, at_)) return failed(GetLastError());
    locked_ = true;
    return true;
  }

  // The result is stored so that close unlocks only what was really locked.
  bool lock_now() { return (locked_ = lock(h_, at_)) || failed(GetLastError()); }
  HANDLE handle() const { return h_; }
  const PlatformResult& failure() const { return failure_; }

 private:
  // Returns false so that a caller can fail in one expression; later errors do not overwrite the
  // first.
  bool failed(DWORD error) {
    if (failure_.ok()) failure_ = file_error(error);
    return false;
  }
  // Can be called twice: replace closes the old handle, and the destructor then closes whichever
  // one is held.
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

// The null device as a log: empty, and what is written to it is gone.
class NullFile : public LockedFile {
 public:
  FileIdentity identity() const override { return {}; }
  uint64_t size() const override { return 0; }
  bool read(uint64_t, std::string&, size_t) override { return true; }
  bool replace(std::string_view) override { return true; }
};

}  // namespace

// The lock is held from before decide looks at the log until its record is flushed, so no other
// writer that takes the lock comes between. An empty record writes nothing. The record goes in
// exactly as returned: unlike append_record, no line end is put before it.
PlatformResult append_record_locked(const char* path, const char* header, size_t header_size, bool make_directories,
                                    const std::function<std::string(LockedFile&)>& decide) {
  if (names_null_device(path)) {  // the log turned off: nothing held, nothing kept
    NullFile none;
    decide(none);
    return platform_ok();
  }
  // The empty record creates a missing log with its header and reports a refused name, but returns
  // before taking the lock.
  PlatformResult reason = append_record(path, header, header_size, "", 0, make_directories);
  if (!reason.ok()) return reason;
  HANDLE h = open_shared(path, GENERIC_READ | FILE_APPEND_DATA);
  if (h == INVALID_HANDLE_VALUE) return file_error(GetLastError());
  WindowsLockedFile file(path, h);
  if (!file.lock_now()) return file.failure();
  // decide must not append a record to the same log through append_record: that opens a second
  // handle, which would wait for this lock forever.
  std::string record = decide(file);
  // A failed read or replace drops the record, even if decide ignored the false it got.
  if (!file.failure().ok()) return file.failure();
  DWORD n = 0;
  if (!record.empty() && !(WriteFile(file.handle(), record.data(), static_cast<DWORD>(record.size()), &n, nullptr) &&
                           n == record.size() && FlushFileBuffers(file.handle())))
    return file_error(GetLastError());
  return reason;
}

// Reads without the lock, so the log may grow meanwhile: with size 1000 and from 900, 50 bytes
// added in time make out 150 bytes long. If the file cannot be opened, identity, size and out stay
// as they were.
PlatformResult file_read_from(const char* path, uint64_t from, FileIdentity& identity, uint64_t& size,
                              std::string& out) {
  HANDLE h = open_shared(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A missing file and a missing directory get the same code, so the caller has one case to
    // test.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? platform_failure(2, file_error(error).text)
                                                                          : file_error(error);
  }
  identity = identity_of(h);
  size = size_of(h);
  bool ok = read_from(h, from, out);
  // Taken before CloseHandle, which may change the last error.
  DWORD error = GetLastError();
  CloseHandle(h);
  return ok ? platform_ok() : file_error(error);
}
