#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/windows/file_names.h"
#include "platform/windows/wide_text.h"

namespace {

// The name in UTF-16 with every '/' as '\'.
std::wstring folded_separators(const std::string& name) {
  std::wstring wide = wide_text(name);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

}  // namespace

const char* file_name_refused(const char* name) {
  if (names_device(name)) return "a device name, not a file";
  if (names_stream(name)) return "a colon is allowed only after the drive";
  return nullptr;
}

// The system's own comparison of names: ordinal, case folded as the file
// system folds it.
bool file_paths_same(const std::string& a, const std::string& b) {
  std::wstring wa = folded_separators(a), wb = folded_separators(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}
