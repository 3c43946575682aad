// Leading options of the kpap command line.
#include "program/options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/session.h"
#include "platform/text_output.h"
#include "settings/page_fields.h"

const char SHORT_USAGE[] =
    "Usage: kpap [--com1 DEVICE] [--com2 DEVICE] [--ascii] [COMMAND [ARGUMENT]... [OPTION]...]\n"
    "       kpap --list-ports | --list-fields | --help | --version\n"
    "Commands: read, service on|off, write, esid, show, set, diff, batch, log,\n"
    "          status, help.\n"
    "Try 'kpap --help' or 'kpap help COMMAND' for more information.\n";

namespace {

int usage_error(const std::string& message) {
  text_printf(stderr, "kpap: %s\n%s", message.c_str(), SHORT_USAGE);
  return EXIT_USAGE;
}

int list_ports() {
  std::vector<PortListing> ports = port_listing();
  if (ports.empty()) {
    text_fputs("kpap: no serial devices found\n", stderr);
    return EXIT_FAILED;
  }
  for (const PortListing& port : ports) {
    std::string first = port.description;
    // A description "Serial" with ports "COM1" gives "Serial  (COM1)"; without a description it is
    // "(COM1)" alone.
    if (!port.ports.empty()) first += (first.empty() ? "(" : "  (") + port.ports + ")";
    if (first.empty())
      text_printf(stdout, "%s\n", port.device.c_str());
    else
      text_printf(stdout, "%-14s %s\n", port.device.c_str(), first.c_str());
    // The empty field of 14 puts links and problems under the description, in the device line's
    // second column.
    for (const std::string& link : port.links) text_printf(stdout, "%-14s %s\n", "", link.c_str());
    if (!port.problem.empty()) text_printf(stdout, "%-14s cannot be used: %s\n", "", port.problem.c_str());
  }
  return EXIT_DONE;
}

}  // namespace

// Options take effect in the order they stand, so a device set before a faulty option stays set.
// first_argument is written only when -1 is returned.
int program_options(int argc, char** argv, const char* help_text, int& first_argument) {
  int i = 1;
  bool list_requested = false;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    // The -- is stepped over, and what follows is left for the command even if it starts with a
    // dash.
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;  // a command
    if (arg == "-h" || arg == "--help") {
      text_fputs(help_text, stdout);
      return EXIT_DONE;
    }
    if (arg == "-V" || arg == "--version") {
      text_printf(stdout, "kpap %s\n", KPAP_VERSION);
      return EXIT_DONE;
    }
    if (arg == "--list-ports") {
      list_requested = true;  // after every --com1 and --com2, which it marks
      continue;
    }
    if (arg == "--ascii") {
      screens_ascii_only();
      continue;
    }
    if (arg == "--list-fields") {
      // The names the command line's show, set and plans use, one to a line.
      for (const PageTable& table : page_tables)
        for (int f = 0; f < table.count; ++f) text_printf(stdout, "%s\n", table.fields[f].name);
      return EXIT_DONE;
    }
    auto [name, device, attached] = split_option(arg);
    if (name == "--com1" || name == "--com2") {
      // A device not attached to the option is the next argument, which ++i also keeps from being
      // parsed as an option. An attached but empty one is refused instead of taking the next
      // argument.
      if (!attached && i + 1 < argc) device = argv[++i];
      if (device.empty()) return usage_error("option '" + name + "' needs a device");
      // The name is --com1 or --com2 here, so its last character, '1' or '2', tells the port.
      port_set_device(name.back(), device.c_str());
      continue;
    }
    // Only the part before '=' is named: --speed=9600 is reported as --speed.
    return usage_error("unknown option '" + arg.substr(0, arg.find('=')) + "'");
  }
  // Comes before first_argument is set, so a command after --list-ports is not run.
  if (list_requested) return list_ports();
  first_argument = i;
  return -1;
}
