/*
 * Converts in two passes, one asking the system for the length and one filling a string of that
 * length; a failed conversion gives an empty string.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

std::wstring wide_text(std::string_view text) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  UINT code_page = CP_UTF8;
  // Without MB_ERR_INVALID_CHARS bad bytes would be replaced, not refused, and CP_ACP never tried.
  int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (n <= 0) {
    code_page = CP_ACP;
    n = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  }
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), n);
  return wide;
}

std::string utf8_text(const wchar_t* text, int length) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  // With -1 the count includes the NUL: "abc" gives 4, cut to 3.
  if (length < 0) out.resize(static_cast<size_t>(n - 1));
  return out;
}
