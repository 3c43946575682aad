// The serial device behind COM1 and COM2: a termios device opened without
// becoming the controlling terminal, locked against other programs, raw at
// 9600 bit/s 8N1 without flow control. Non-blocking: every wait is a poll().
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/terminal/device_check.h"
#include "platform/terminal/terminal_io.h"

// One open device: its descriptor, and whether it reported a hang-up or an
// error (it stays open, the link closes it, but counts as not open and every
// read fails).
struct Port {
  int fd = -1;
  bool broken = false;
  termios modes_found;  // the device's modes as it had them, given back when it is closed
};

namespace {

constexpr char IN_USE[] = "in use by another program";
constexpr char OWN_TERMINAL[] = "is this terminal, not a serial port";

// Devices set on the command line, over the environment's.
std::string chosen_device[2];

// The controlling terminal's device number per /proc/self/stat; 0 when none.
dev_t controlling_terminal() {
  FILE* stat = std::fopen("/proc/self/stat", "r");
  if (!stat) return 0;
  char text[1024];
  size_t n = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  text[n] = '\0';
  // After the command name in brackets: state, ppid, pgrp, session, tty_nr.
  const char* after = std::strrchr(text, ')');
  unsigned long tty = 0;
  if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %lu", &tty) != 1) return 0;
  return makedev((tty >> 8) & 0xFFF, (tty & 0xFF) | ((tty >> 12) & 0xFFF00));
}

// Whether the character device number rdev is the program's own terminal:
// /dev/tty, the controlling terminal, or what standard input, output or error is.
bool own_terminal(dev_t rdev) {
  if (rdev == makedev(5, 0) || rdev == controlling_terminal()) return true;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) return true;
  }
  return false;
}

const char* device_of_digit(char digit) {
  const std::string& chosen = chosen_device[digit == '2' ? 1 : 0];
  if (!chosen.empty()) return chosen.c_str();
  const char* name = std::getenv(digit == '2' ? "KPAP_COM2" : "KPAP_COM1");
  if (name && *name) return name;
  return digit == '2' ? "/dev/ttyS1" : "/dev/ttyS0";
}

bool set_line(int fd) {
  termios line;
  if (tcgetattr(fd, &line) != 0) return false;
  // Every byte is taken as it came: no parity check, no marking or dropping of bad bytes.
  line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | INPCK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                         IXOFF | IXANY);
  line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  line.c_cflag |= CS8 | CLOCAL | CREAD;
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  if (cfsetispeed(&line, B9600) != 0 || cfsetospeed(&line, B9600) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &line) != 0) return false;
  return tcflush(fd, TCIOFLUSH) == 0;
}

// POLLIN and the fault bits of the open port, without waiting.
short port_events(int fd, short wanted) {
  pollfd p{fd, wanted, 0};
  while (poll(&p, 1, 0) < 0)
    if (errno != EINTR) return POLLERR;
  return p.revents;
}

constexpr short FAULT_EVENTS = POLLHUP | POLLERR | POLLNVAL;

int fail_write(Port* port, int error) {
  port->broken = true;
  errno = error;
  return -1;
}

}  // namespace

void port_set_device(char digit, const char* path) { chosen_device[digit == '2' ? 1 : 0] = path; }

// The working directory as getcwd gives it holds no link, so a ".." at the
// start of name is taken off it; one after a name inside it stays, as that
// name may be a link.
std::string port_absolute_name(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  char* here = getcwd(nullptr, 0);
  if (!here) return name;
  std::string base = here;
  std::free(here);
  std::string rest;
  bool leading = true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (leading && part == "..") {
      size_t slash = base.rfind('/');
      base.erase(slash == 0 ? 1 : slash);
      continue;
    }
    leading = false;
    rest += (rest.empty() ? "" : "/") + part;
  }
  return base + (base.back() == '/' || rest.empty() ? "" : "/") + rest;
}

std::string port_device_node(const char* path) { return named_device(path); }

// The reason names the device itself (where a by-id link points) and says
// what to do next, whole: a front end shortens it where it draws it.
PlatformResult port_open(const char* path, Port*& port) {
  port = nullptr;
  std::string device = named_device(path);
  auto refuse = [&](int code, const std::string& why, int fd) {
    if (fd >= 0) close(fd);
    return platform_failure(code, device + ": " + why);
  };
  // Only a character device is opened: anything else is not a port, and opening
  // a FIFO or a file would hang or change it.
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISCHR(st.st_mode)) return refuse(ENOTTY, open_problem(device, ENOTTY), -1);
  // The operator's own terminal would be made raw at 9600 bit/s under the shell.
  if (stat(path, &st) == 0 && own_terminal(st.st_rdev)) return refuse(-1, OWN_TERMINAL, -1);
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    return refuse(error, open_problem(device, error), -1);
  }
  if (!isatty(fd)) return refuse(ENOTTY, open_problem(device, ENOTTY), fd);
  if (fstat(fd, &st) == 0 && own_terminal(st.st_rdev)) return refuse(-1, OWN_TERMINAL, fd);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    return refuse(error, error == EWOULDBLOCK ? IN_USE : std::strerror(error), fd);
  }
  Port* opened = new Port{fd, false, {}};
  if (tcgetattr(fd, &opened->modes_found) != 0 || !set_line(fd)) {
    int error = errno;
    delete opened;
    return refuse(error, std::strerror(error), fd);
  }
  port = opened;
  return platform_ok();
}

void port_close(Port* port) {
  if (!port) return;
  if (port->fd >= 0) {
    tcsetattr(port->fd, TCSANOW, &port->modes_found);  // what is still unsent is not waited for
    close(port->fd);  // also releases the lock
  }
  delete port;
}

bool port_is_open(const Port* port) { return port && port->fd >= 0 && !port->broken; }

int port_descriptor(const Port* port) { return port ? port->fd : -1; }

int port_write(Port* port, uint8_t byte) {
  if (!port_is_open(port)) return -1;
  for (;;) {
    ssize_t n = write(port->fd, &byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return (port_events(port->fd, POLLOUT) & FAULT_EVENTS) ? fail_write(port, EIO) : 0;
    return fail_write(port, n < 0 ? errno : EIO);
  }
}

bool port_has_room(Port* port) {
  if (!port) return false;
  if (port->broken) return true;
  return port_events(port->fd, POLLOUT) & (POLLOUT | FAULT_EVENTS);
}

// A fault counts as waiting too, so that the read which follows reports it.
bool port_ready(Port* port) {
  if (!port) return false;
  if (port->broken) return true;
  return port_events(port->fd, POLLIN) & (POLLIN | FAULT_EVENTS);
}

int port_read(Port* port, uint8_t* byte) {
  if (!port_is_open(port)) {
    errno = EIO;
    return -1;
  }
  for (;;) {
    ssize_t n = read(port->fd, byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN) {
      // Nothing waiting (a raw device with no minimum returns 0), unless it has hung up.
      if (!(port_events(port->fd, POLLIN) & FAULT_EVENTS)) return 0;
      errno = EIO;
    }
    int error = errno;
    port->broken = true;
    errno = error;
    return -1;
  }
}

void port_discard_input(Port* port) {
  if (!port_is_open(port)) return;
  tcflush(port->fd, TCIFLUSH);
  uint8_t rest[64];
  while (read(port->fd, rest, sizeof rest) > 0) {
  }
}

int ports_one_wait_holds() { return 0; }  // poll() takes any number

const char* port_device(char digit) { return device_of_digit(digit); }
