// COM port names to device paths, and the reasons of a port that would not open.
#include "platform/windows/port_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks port_path and port_error_text by plain calls, opening no port. A table pairs each given
// name with its expected device path or a refusal, and narrow turns the wide result into a
// std::string for comparison, which suits these ASCII-only paths.
std::string narrow(const wchar_t* w) {
  std::string s;
  for (; *w; ++w) s += static_cast<char>(*w);
  return s;
}

TEST(PortNames, DevicePathsOfTheNamesUsersGive) {
  // The number bounds are pinned from both sides: COM255 passes, while COM0, COM256 and the
  // zero-led COM01 are refused.
  struct Case {
    const char* name;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"COM1", "\\\\.\\COM1"},
      {"com7", "\\\\.\\COM7"},
      {"COM12", "\\\\.\\COM12"},  // above COM9 only the device path reaches it
      {"COM3:", "\\\\.\\COM3"},
      {"\\\\.\\COM12", "\\\\.\\COM12"},
      {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
      {"COM255", "\\\\.\\COM255"},
      {"COM256", nullptr},
      {"COM0", nullptr},
      {"COM01", nullptr},
      {"COM", nullptr},
      {"COMX", nullptr},
      {"COM1x", nullptr},
      {"", nullptr},
      {"/dev/ttyS0", nullptr},
      {"\\\\.\\", nullptr},
      {"\\\\.\\C:\\file", nullptr},
      {"C:\\COM1", nullptr},
  };
  for (const Case& c : cases) {
    wchar_t path[PORT_PATH_CHARS] = L"untouched";
    bool ok = port_path(c.name, path);
    EXPECT_EQ(ok, c.path != nullptr) << c.name;
    // EXPECT_EQ doesn't stop the test, so a wrongly accepted name still gets here; its null c.path
    // must not reach the comparison.
    if (ok && c.path) {
      EXPECT_EQ(narrow(path), c.path) << c.name;
    }
  }
}

TEST(PortNames, AnOverlongDevicePathIsRefused) {
  // Four prefix characters plus PORT_PATH_CHARS more overrun the buffer even before the
  // terminating null.
  std::string name = "\\\\.\\" + std::string(PORT_PATH_CHARS, 'X');
  wchar_t path[PORT_PATH_CHARS];
  EXPECT_FALSE(port_path(name.c_str(), path));
}

TEST(PortNames, ReasonsOfAPortThatWouldNotOpen) {
  namespace pe = port_error;
  EXPECT_STREQ(port_error_text(pe::ACCESS_DENIED), "in use by another program");
  EXPECT_STREQ(port_error_text(pe::SHARING_VIOLATION), "in use by another program");
  EXPECT_STREQ(port_error_text(pe::FILE_NOT_FOUND), "no such port: try kpap --list-ports");
  EXPECT_STREQ(port_error_text(pe::BAD_COMMAND), "not a serial port");
  EXPECT_STREQ(port_error_text(pe::DEVICE_REMOVED), "device not connected: try kpap --list-ports");
  // A code without wording of its own is reported by number.
  EXPECT_STREQ(port_error_text(1234), "system error 1234");
}

}  // namespace
