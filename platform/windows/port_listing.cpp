// The COM ports of this machine, as the system's device map lists them: each
// port's name and the driver's device behind it, found without opening any
// (opening a port raises its modem lines, which can reset what hangs on it).
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/windows/port_names.h"
#include "platform/windows/wide_text.h"

namespace {

constexpr wchar_t SERIAL_MAP[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string narrow(const wchar_t* text) { return utf8_text(text); }

// COM12 after COM9: by number where both are COMn.
bool port_order(const PortListing& a, const PortListing& b) {
  auto number = [](const std::string& name) {
    return name.size() > 3 && name.compare(0, 3, "COM") == 0 ? std::atoi(name.c_str() + 3) : 0;
  };
  int na = number(a.device), nb = number(b.device);
  if (na != nb) return na < nb;
  return a.device < b.device;
}

// The same port however each is written (COM7, com7:, \\.\COM7).
bool same_port(const std::string& listed, const char* chosen) {
  wchar_t a[PORT_PATH_CHARS], b[PORT_PATH_CHARS];
  return port_path(listed.c_str(), a) && port_path(chosen, b) && _wcsicmp(a, b) == 0;
}

}  // namespace

std::vector<PortListing> port_listing() {
  std::vector<PortListing> ports;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SERIAL_MAP, 0, KEY_READ, &key) != ERROR_SUCCESS) return ports;
  for (DWORD i = 0;; ++i) {
    wchar_t driver[256], name[256];
    DWORD driver_size = sizeof driver / sizeof driver[0], name_bytes = sizeof name, type = 0;
    LONG status = RegEnumValueW(key, i, driver, &driver_size, nullptr, &type, reinterpret_cast<BYTE*>(name), &name_bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    name[std::min<size_t>(name_bytes / sizeof(wchar_t), 255)] = L'\0';
    PortListing port;
    port.device = narrow(name);
    port.description = narrow(driver);
    for (char digit : {'1', '2'})
      if (same_port(port.device, port_device(digit))) port.ports += port.ports.empty() ? std::string("COM") + digit : std::string(" COM") + digit;
    ports.push_back(port);
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), port_order);
  return ports;
}
