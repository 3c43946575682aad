// The serial devices of this machine, as the terminal back end finds them:
// the device behind COM1/COM2 set from the command line, and a listing of the
// devices present, made without opening any of them (opening a port raises
// its modem lines, which can reset what hangs on it).
#pragma once

#include <string>
#include <vector>

// Makes path the device of COM<digit> for the rest of the run, over KPAP_COM<digit>.
void port_set_device(char digit, const char* path);

// A port's name as the log and the board keep it: a relative path made
// absolute against the working directory, its links left as they are (a
// by-id name stays the name of the station); any other name as it is.
std::string port_absolute_name(const std::string& name);

// The device node a port's name leads to (/dev/ttyUSB0 for a by-id link),
// or the name itself where it leads nowhere else.
std::string port_device_node(const char* path);

struct PortListing {
  std::string device;              // the device node, "/dev/ttyUSB0"
  std::string description;         // what is behind it ("USB 0403:6001 ..."); may be empty
  std::vector<std::string> links;  // stable names that point at it (/dev/serial/by-id/...)
  std::string problem;             // why kpap could not use it now; empty when it could
  std::string ports;               // "COM1", "COM2" or "COM1 COM2" when it is their device
};

// Every serial device present, in name order. KPAP_TEST_ROOT=DIR (for tests
// only) reads DIR/sys, DIR/dev and DIR/proc/locks instead of the system's.
std::vector<PortListing> port_listing();
