/*
 * Turns the port name a user gives into a device path, and a system error code into a short
 * reason. A name that already carries the device prefix is passed on as it stands, any other is
 * rebuilt from its COM number, and both ways end in copy_wide. Where the answer is false, path has
 * not been written.
 */
#include "platform/windows/port_names.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr char DEVICE_PREFIX[] = "\\\\.\\";

bool copy_wide(const char* text, wchar_t path[PORT_PATH_CHARS]) {
  size_t n = std::strlen(text);
  if (n + 1 > PORT_PATH_CHARS) return false;
  // The loop runs to n itself, so the closing zero is copied too. The step through unsigned char
  // keeps a byte above 0x7F from becoming a negative char and then a wrong wide one.
  for (size_t i = 0; i <= n; ++i) path[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
  return true;
}

// COMn (any case, n from 1, an optional colon after it): the port number, else 0.
unsigned com_number(const char* name) {
  if (std::strlen(name) < 4 || std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' || std::toupper(static_cast<unsigned char>(name[2])) != 'M')
    return 0;
  unsigned n = 0;
  const char* p = name + 3;
  if (*p == '0') return 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    n = n * 10 + static_cast<unsigned>(*p - '0');
    // Tested at each digit, so n cannot overflow however long the name is: COM256 gives 25 * 10 +
    // 6 = 256 and is refused.
    if (n > 255) return 0;
  }
  if (*p == ':') ++p;
  return *p == '\0' ? n : 0;
}

}  // namespace

bool port_path(const char* name, wchar_t path[PORT_PATH_CHARS]) {
  if (std::strncmp(name, DEVICE_PREFIX, sizeof DEVICE_PREFIX - 1) == 0) {
    const char* device = name + sizeof DEVICE_PREFIX - 1;
    // The prefix alone names nothing, and a colon is refused here although COM12: is accepted
    // without the prefix.
    if (*device == '\0' || std::strpbrk(device, "\\/:") != nullptr) return false;
    return copy_wide(name, path);
  }
  unsigned n = com_number(name);
  if (n == 0) return false;
  char text[PORT_PATH_CHARS];
  std::snprintf(text, sizeof text, "%sCOM%u", DEVICE_PREFIX, n);
  return copy_wide(text, path);
}

const char* port_error_text(uint32_t error) {
  namespace pe = port_error;
  switch (error) {
    // The system opens a COM port for one program at a time.
    case pe::ACCESS_DENIED:
    case pe::SHARING_VIOLATION: return "in use by another program";
    // Where the port is not there, the listing shows which are.
    case pe::FILE_NOT_FOUND:
    case pe::PATH_NOT_FOUND: return "no such port: try kpap --list-ports";
    case pe::INVALID_FUNCTION:
    case pe::BAD_COMMAND:
    case pe::NOT_SUPPORTED:
    case pe::INVALID_PARAMETER: return "not a serial port";
    case pe::GEN_FAILURE:
    case pe::DEVICE_NOT_CONNECTED:
    case pe::DEVICE_REMOVED: return "device not connected: try kpap --list-ports";
    default: break;
  }
  // Shared by all calls: the text for an unlisted code lasts until the next such call.
  static char text[32];
  std::snprintf(text, sizeof text, "system error %u", static_cast<unsigned>(error));
  return text;
}
