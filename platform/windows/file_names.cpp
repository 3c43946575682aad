#include "platform/windows/file_names.h"

#include <cstring>

namespace {

constexpr const char* device_names[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(const char* a, size_t length, const char* b) {
  if (std::strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (upper(a[i]) != b[i]) return false;
  return true;
}

// COM or LPT with a digit 1-9, or the superscripts one, two and three as the
// system's code page writes them.
bool numbered_device(const char* base, size_t length) {
  if (length != 4) return false;
  if (!equal_folded(base, 3, "COM") && !equal_folded(base, 3, "LPT")) return false;
  unsigned char d = static_cast<unsigned char>(base[3]);
  return (d >= '1' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
}

// The last component of name, without a drive, up to its first dot or colon
// and without the blanks the system drops before it: the part a device name
// is. A colon ends it because "COM1:" opens the port as "COM1" does.
const char* device_part(const char* name, size_t* length) {
  const char* base = name[0] != '\0' && name[1] == ':' ? name + 2 : name;
  for (const char* p = base; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  *length = std::strcspn(base, ".:");
  while (*length > 0 && base[*length - 1] == ' ') --*length;
  return base;
}

}  // namespace

bool names_null_device(const char* name) {
  size_t length = 0;
  const char* base = device_part(name, &length);
  return equal_folded(base, length, "NUL");
}

bool names_device(const char* name) {
  if (std::strncmp(name, "\\\\.\\", 4) == 0) return true;
  if (std::strncmp(name, "\\\\?\\", 4) == 0) {
    const char* rest = name + 4;
    bool drive = rest[0] != '\0' && rest[1] == ':';
    if (!drive && std::strncmp(rest, "UNC\\", 4) != 0) return true;
  }
  size_t length = 0;
  const char* base = device_part(name, &length);
  if (numbered_device(base, length)) return true;
  for (const char* device : device_names)
    if (equal_folded(base, length, device)) return true;
  return false;
}

bool names_stream(const char* name) {
  // \\?\C:\... keeps its drive after the prefix; \\?\UNC\server\share has none.
  if (std::strncmp(name, "\\\\?\\", 4) == 0) name += 4;
  if (name[0] != '\0' && name[1] == ':') name += 2;
  return std::strchr(name, ':') != nullptr;
}
