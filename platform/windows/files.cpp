// Settings files on Windows. Names are case-insensitive on the system's own
// file systems, so a name is taken as given however it is to be found. A name the system maps to a
// device (CON, NUL, AUX, PRN, COM1-COM9, LPT1-LPT9, with any extension, in
// any directory) is refused before anything is opened: opening COM1 for a
// save would send the record down the pager's line; so is one that names a
// stream inside a file (NAME:STREAM), which no directory listing shows. What an open finds must
// be a file on a disk. A save writes a temporary file beside the target,
// flushes it to the disk and moves it over the target in one step; one left
// by a save that was killed outright is removed by the next save of that name.
#include "platform/files.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/windows/error_text.h"
#include "platform/windows/wide_text.h"

namespace {

constexpr char NOT_REGULAR[] = "not a regular file";
constexpr int TEMP_ATTEMPTS = 100;
// The longest path the system takes where long paths are on (the manifest
// asks for them), with its terminating NUL.
constexpr size_t LONGEST_PATH = 32768;
constexpr size_t NAME_CHARS = 255;  // the longest name of one file or folder
constexpr size_t TEMP_SUFFIX_CHARS = sizeof ".4294967295-4294967295.tmp" - 1;

// The temporary file of the save in progress, for file_abandon_save.
wchar_t live_temp[LONGEST_PATH];
std::atomic<bool> temp_is_live{false};

void say(PlatformResult& reason, const char* text) { reason = platform_failure(-1, text); }

void say_error(PlatformResult& reason, DWORD error) { reason = file_error(error); }

// The name in UTF-16; how long it may be is the system's to say.
bool wide_name(const char* name, std::wstring& out) {
  out = wide_text(name);
  return !out.empty() || !*name;
}

// What the name refers to may be opened: not a device name, not a directory.
bool acceptable(const char* name, const std::wstring& path, PlatformResult& reason) {
  if (const char* refused = file_name_refused(name)) {
    say(reason, refused);
    return false;
  }
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    say(reason, NOT_REGULAR);
    return false;
  }
  return true;
}

// The attributes a replaced file keeps, whatever the replacing call keeps of them.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The temporary file takes the target's name. Over a file that exists it
// takes that file's owner, access control list and attributes too; a file
// that is not there (or went meanwhile) is simply moved into place.
bool put_in_place(const std::wstring& temp, const std::wstring& path, DWORD attributes) {
  bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!(exists && ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) &&
      !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return false;
  if (exists && (attributes & KEPT_ATTRIBUTES)) SetFileAttributesW(path.c_str(), attributes & KEPT_ATTRIBUTES);
  return true;
}

bool on_disk(HANDLE h, PlatformResult& reason) {
  if (GetFileType(h) == FILE_TYPE_DISK) return true;
  say(reason, NOT_REGULAR);
  return false;
}

bool write_all(HANDLE h, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    DWORD chunk = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count), n = 0;
    if (!WriteFile(h, bytes, chunk, &n, nullptr)) return false;
    if (n == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes += n;
    count -= n;
  }
  return true;
}

// The start of the temporary files' names beside path: path itself, its last
// part shortened where the ".PID-SERIAL.tmp" after it would make that part
// longer than a name may be.
std::wstring temp_stem(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  size_t base = slash == std::wstring::npos ? 0 : slash + 1;
  if (path.size() - base <= NAME_CHARS - TEMP_SUFFIX_CHARS) return path;
  return path.substr(0, base + NAME_CHARS - TEMP_SUFFIX_CHARS);
}

// A new file beside path, opened so that the control handler may delete it.
HANDLE create_temp(const std::wstring& path, std::wstring& temp) {
  static unsigned serial = 0;
  std::wstring stem = temp_stem(path);
  for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
    temp = stem + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial) + L".tmp";
    if (temp.size() >= LONGEST_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

// A temporary file of a save whose program was killed outright: its name
// carries that program's process number, and no such process runs now.
bool stale_temp(const wchar_t* name, size_t prefix_length) {
  const wchar_t* p = name + prefix_length;
  unsigned long pid = 0;
  if (!iswdigit(*p)) return false;
  for (; iswdigit(*p); ++p) pid = pid * 10 + static_cast<unsigned long>(*p - L'0');
  if (*p++ != L'-' || !iswdigit(*p)) return false;
  while (iswdigit(*p)) ++p;
  if (std::wcscmp(p, L".tmp") != 0 || pid == GetCurrentProcessId()) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

// Removes what killed saves of path left beside it.
void remove_stale_temps(const std::wstring& target) {
  std::wstring path = temp_stem(target);
  size_t slash = path.find_last_of(L"\\/");
  size_t directory_length = slash == std::wstring::npos ? 0 : slash + 1;
  size_t prefix_length = path.size() - directory_length + 1;  // "NAME."
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The pattern matches short names too: only a long name that begins
    // with the target's own is one of its temporary files.
    if (_wcsnicmp(found.cFileName, path.c_str() + directory_length, prefix_length - 1) != 0 ||
        found.cFileName[prefix_length - 1] != L'.' || !stale_temp(found.cFileName, prefix_length))
      continue;
    DeleteFileW((path.substr(0, directory_length) + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Where no new file may be made beside the target but the target itself may
// be written: write it in place.
bool rewrite_in_place(const std::wstring& path, const uint8_t* bytes, size_t count, PlatformResult& reason) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    say_error(reason, GetLastError());
    return false;
  }
  bool ok = on_disk(h, reason);
  if (ok && !(write_all(h, bytes, count) && SetEndOfFile(h) && FlushFileBuffers(h))) {
    say_error(reason, GetLastError());
    ok = false;
  }
  CloseHandle(h);
  return ok;
}

}  // namespace

PlatformResult file_load(const char* name, uint8_t* bytes, size_t capacity, size_t* count, FileNames) {
  PlatformResult reason;
  std::wstring path;
  if (!wide_name(name, path)) {
    say_error(reason, GetLastError());
    return reason;
  }
  if (!acceptable(name, path, reason)) return reason;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    say_error(reason, GetLastError());
    return reason;
  }
  bool ok = on_disk(h, reason);
  size_t have = 0;
  while (ok && have < capacity) {
    DWORD want = capacity - have > 0x10000 ? 0x10000 : static_cast<DWORD>(capacity - have), n = 0;
    if (!ReadFile(h, bytes + have, want, &n, nullptr)) {
      say_error(reason, GetLastError());
      ok = false;
    } else if (n == 0) {
      break;
    }
    have += n;
  }
  CloseHandle(h);
  *count = have;
  return ok ? platform_ok() : reason;
}

PlatformResult file_save(const char* name, const uint8_t* bytes, size_t count, FileNames) {
  PlatformResult reason;
  std::wstring path;
  if (!wide_name(name, path)) {
    say_error(reason, GetLastError());
    return reason;
  }
  if (!acceptable(name, path, reason)) return reason;
  DWORD attributes = GetFileAttributesW(path.c_str());
  bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // The system refuses to move a file over a read-only one; said here, before
  // anything is written, it holds on every file system.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
    say_error(reason, ERROR_ACCESS_DENIED);
    return reason;
  }

  remove_stale_temps(path);
  std::wstring temp;
  HANDLE h = create_temp(path, temp);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (exists && error == ERROR_ACCESS_DENIED) return rewrite_in_place(path, bytes, count, reason) ? platform_ok() : reason;
    say_error(reason, error);
    return reason;
  }
  std::wmemcpy(live_temp, temp.c_str(), temp.size() + 1);
  temp_is_live = true;
  bool ok = write_all(h, bytes, count) && FlushFileBuffers(h);
  DWORD error = GetLastError();
  CloseHandle(h);
  if (ok && !put_in_place(temp, path, attributes)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temp.c_str());
    say_error(reason, error);
  }
  temp_is_live = false;
  return ok ? platform_ok() : reason;
}

// From the console control handler's thread: the save's handle allows the
// delete, and the file goes when the handle closes at the latest.
void file_abandon_save() {
  if (temp_is_live.exchange(false)) DeleteFileW(live_temp);
}
