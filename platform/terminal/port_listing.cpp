// The serial devices present, from sysfs and /dev only: USB adapters with
// the strings their devices report, on-board UARTs that the kernel found, the
// by-id names udev made for them, and whether kpap could use each now.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/terminal/device_check.h"

namespace {

// An unreadable or missing directory gives an empty list, the same as an empty one. Names come in
// whatever order readdir yields, so a caller that needs an order must sort.
std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* d = opendir(directory.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  return names;
}

// The first line of a sysfs attribute, trimmed and made printable; "" when absent.
std::string attribute(const std::string& path) {
  // A file that cannot be opened leaves the line empty, so callers see no difference between an
  // absent attribute and a blank one.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  size_t start = 0;
  while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
  return printable(line.substr(start));
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Resolves symbolic links. On failure the path comes back unchanged, which port_listing relies on
// to recognise a dangling link.
std::string real(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// The USB device above a tty's interface: the nearest directory with idVendor.
std::string usb_description(const std::string& tty_class) {
  // The link has to be resolved first: cutting components off the unresolved path would climb the
  // class directory, not the device tree.
  std::string dir = real(tty_class + "/device");
  // Looks at four directories at most. For a ttyUSB the climb typically goes from the port to the
  // interface (1-2:1.0) to the device (1-2), which holds idVendor; a ttyACM starts at the
  // interface.
  for (int up = 0; up < 4 && dir.size() > 1; ++up) {
    std::string vendor = attribute(dir + "/idVendor");
    if (!vendor.empty()) {
      std::string text = "USB " + vendor + ":" + attribute(dir + "/idProduct");
      for (const char* name : {"manufacturer", "product"}) {
        std::string value = attribute(dir + "/" + name);
        if (!value.empty()) text += " " + value;
      }
      std::string serial = attribute(dir + "/serial");
      if (!serial.empty()) text += ", serial " + serial;
      return text;
    }
    dir = dir.substr(0, dir.rfind('/'));
  }
  // Not empty even when no idVendor was found, because port_listing drops a tty whose description
  // is empty.
  return "USB";
}

// The kernel's numbers for the UART types; 0 means no UART answered there.
const char* uart_name(int type) {
  static const std::map<int, const char*> names = {
      {1, "8250"},  {2, "16450"},   {3, "16550"},  {4, "16550A"}, {5, "Cirrus"},
      {6, "16650"}, {7, "16650V2"}, {8, "16750"},  {10, "16C950"}, {11, "16654"}, {12, "16850"},
  };
  auto found = names.find(type);
  return found == names.end() ? nullptr : found->second;
}

// "" when no UART is there.
std::string uart_description(const std::string& tty_class) {
  std::string type_text = attribute(tty_class + "/type");
  char* end = nullptr;
  long type = std::strtol(type_text.c_str(), &end, 10);
  // The whole text must be a positive number: "4" gives "UART 16550A", a number missing from the
  // table such as 9 gives "UART type 9", and "0" or "4x" gives "".
  if (type_text.empty() || *end != '\0' || type <= 0) return "";
  const char* name = uart_name(static_cast<int>(type));
  std::string text = name != nullptr ? std::string("UART ") + name : "UART type " + type_text;
  std::string port = attribute(tty_class + "/port");
  std::string irq = attribute(tty_class + "/irq");
  if (!port.empty() && port != "0x0") text += " at " + port;
  if (!irq.empty() && irq != "0") text += ", IRQ " + irq;
  return text;
}

// Returns "" when no obstacle was found. Access is tested before the lock, and errno is copied at
// once because later calls may overwrite it.
std::string problem_of(const std::string& device) {
  if (access(device.c_str(), R_OK | W_OK) != 0) {
    int error = errno;
    if (error != EACCES) return std::strerror(error);
    return open_problem(device, error);
  }
  struct stat st;
  if (stat(device.c_str(), &st) != 0) return std::strerror(errno);
  if (long pid = lock_holder(st)) return "in use by another program (process " + std::to_string(pid) + ")";
  return "";
}

// ttyS2 before ttyS10: names compared with their numbers as numbers.
bool name_order(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t i_end = i, j_end = j;
      while (i_end < a.size() && std::isdigit(static_cast<unsigned char>(a[i_end]))) ++i_end;
      while (j_end < b.size() && std::isdigit(static_cast<unsigned char>(b[j_end]))) ++j_end;
      std::string x = a.substr(i, i_end - i), y = b.substr(j, j_end - j);
      // Without leading zeros the longer run of digits is the larger number: for ttyS2 and ttyS10
      // the runs are "2" and "10", and 1 < 2 puts ttyS2 first. Runs of equal length compare
      // correctly as text, and no conversion can overflow.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = i_end;
      j = j_end;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name is the start of the other here, so the shorter goes first. Equal names give false, as
  // std::sort requires.
  return a.size() - i < b.size() - j;
}

}  // namespace

std::vector<PortListing> port_listing() {
  const std::string dev = system_path("/dev");
  const std::string tty_classes = system_path("/sys/class/tty");
  std::vector<PortListing> ports;

  for (const std::string& name : entries(tty_classes)) {
    std::string description;
    if (starts_with(name, "ttyUSB") || starts_with(name, "ttyACM"))
      description = usb_description(tty_classes + "/" + name);
    else if (starts_with(name, "ttyS"))
      description = uart_description(tty_classes + "/" + name);
    // Drops the ttys of other kinds as well as the ttyS entries without a UART.
    if (description.empty()) continue;
    std::string device = dev + "/" + name;
    struct stat st;
    if (lstat(device.c_str(), &st) != 0) continue;  // no node for it
    ports.push_back({device, description, {}, "", ""});
  }

  // The stable names: each joins the device it points to, or stands alone.
  const std::string by_id = dev + "/serial/by-id";
  std::vector<std::string> links = entries(by_id);
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    std::string path = by_id + "/" + link;
    std::string target = real(path);
    // Both sides are resolved, so a by-id link matches even if the device path is itself a link.
    auto same = std::find_if(ports.begin(), ports.end(), [&](const PortListing& p) { return real(p.device) == target; });
    if (same == ports.end()) {
      if (target == path) continue;  // dangling: the adapter is gone
      ports.push_back({target, "", {}, "", ""});
      // push_back may have moved the elements, so the iterator is taken afresh.
      same = ports.end() - 1;
    }
    same->links.push_back(printable(path));
  }

  for (PortListing& port : ports) {
    port.problem = problem_of(port.device);
    for (char digit : {'1', '2'})
      if (real(port_device(digit)) == real(port.device))
        port.ports += std::string(port.ports.empty() ? "" : " ") + "COM" + digit;
    // Comes last in the loop: problem_of and real need the path as it is on disk, not its
    // printable form.
    port.device = printable(port.device);
  }
  std::sort(ports.begin(), ports.end(), [](const PortListing& a, const PortListing& b) { return name_order(a.device, b.device); });
  return ports;
}
