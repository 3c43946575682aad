/*
 * Reads whole files, and checks and completes file names, each name going to the system as wide
 * characters through wide_text. file_read_all and file_output_refused ask file_name_refused first,
 * while file_absolute takes the name as it is.
 */
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/windows/error_text.h"
#include "platform/windows/wide_text.h"

PlatformResult file_read_all(const char* name, std::string& text) {
  text.clear();
  if (const char* refused = file_name_refused(name)) return platform_failure(-1, refused);
  HANDLE h = CreateFileW(wide_text(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return file_error(GetLastError());
  char chunk[65536];
  DWORD n = 0;
  BOOL read = TRUE;
  while ((read = ReadFile(h, chunk, sizeof chunk, &n, nullptr)) && n > 0) text.append(chunk, n);
  // The error is taken before CloseHandle, which may overwrite it. A read that succeeds with no
  // bytes is the end of the file, not an error.
  DWORD error = read ? 0 : GetLastError();
  CloseHandle(h);
  // A pipe's writer that has gone is the end of what it sent.
  if (error && error != ERROR_BROKEN_PIPE) return file_error(error);
  return platform_ok();
}

const char* file_output_refused(const char* name) {
  if (const char* refused = file_name_refused(name)) return refused;
  DWORD attributes = GetFileAttributesW(wide_text(name).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "not a regular file";
  return nullptr;
}

std::string file_absolute(const std::string& name) {
  std::wstring wide = wide_text(name);
  // The first call returns the size including the terminating NUL, the second the length without
  // it, so utf8_text gets just the path.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  return utf8_text(full.data(), static_cast<int>(n));
}
