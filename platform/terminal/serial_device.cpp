// The serial device behind COM1 and COM2: a termios device opened without
// becoming the controlling terminal, locked against other programs, raw at
// 9600 bit/s 8N1 without flow control. Non-blocking: every wait is a poll().
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/terminal/terminal_io.h"

int port_fd = -1;

namespace {

constexpr char IN_USE[] = "in use by another program";

// Set when the device reported a hang-up or an error: the port stays open
// (the link layer closes it) but counts as not open and every read fails.
bool port_broken = false;

const char* device_of_digit(char digit) {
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

int fail_write(int error) {
  port_broken = true;
  errno = error;
  return -1;
}

}  // namespace

bool port_open(char digit, char* reason, size_t reason_size) {
  port_close();
  const char* device = device_of_digit(digit);
  int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(reason, reason_size, "%s: %s", device, std::strerror(errno));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    std::snprintf(reason, reason_size, "%s: %s", device, error == EWOULDBLOCK ? IN_USE : std::strerror(error));
    close(fd);
    return false;
  }
  if (!set_line(fd)) {
    std::snprintf(reason, reason_size, "%s: %s", device, std::strerror(errno));
    close(fd);
    return false;
  }
  port_broken = false;
  port_fd = fd;
  return true;
}

void port_close() {
  int fd = port_fd;
  port_fd = -1;
  if (fd >= 0) close(fd);  // also releases the lock
  port_broken = false;
}

bool port_is_open() { return port_fd >= 0 && !port_broken; }

int port_write(uint8_t byte) {
  int fd = port_fd;
  if (fd < 0 || port_broken) return -1;
  for (;;) {
    ssize_t n = write(fd, &byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return (port_events(fd, POLLOUT) & FAULT_EVENTS) ? fail_write(EIO) : 0;
    return fail_write(n < 0 ? errno : EIO);
  }
}

bool port_has_room() {
  int fd = port_fd;
  if (fd < 0) return false;
  if (port_broken) return true;
  return port_events(fd, POLLOUT) & (POLLOUT | FAULT_EVENTS);
}

// A fault counts as waiting too, so that the read which follows reports it.
bool port_ready() {
  int fd = port_fd;
  if (fd < 0) return false;
  if (port_broken) return true;
  return port_events(fd, POLLIN) & (POLLIN | FAULT_EVENTS);
}

int port_read(uint8_t* byte) {
  int fd = port_fd;
  if (fd < 0 || port_broken) {
    errno = EIO;
    return -1;
  }
  for (;;) {
    ssize_t n = read(fd, byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN) {
      // Nothing waiting (a raw device with no minimum returns 0), unless it has hung up.
      if (!(port_events(fd, POLLIN) & FAULT_EVENTS)) return 0;
      errno = EIO;
    }
    int error = errno;
    port_broken = true;
    errno = error;
    return -1;
  }
}

void port_discard_input() {
  int fd = port_fd;
  if (fd < 0 || port_broken) return;
  tcflush(fd, TCIFLUSH);
  uint8_t rest[64];
  while (read(fd, rest, sizeof rest) > 0) {
  }
}

const char* port_device(char digit) { return device_of_digit(digit); }
