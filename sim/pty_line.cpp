/*
 * Creates a pseudo-terminal pair, records the slave's path and puts the slave in raw mode; the
 * destructor closes both ends.
 */
#include "sim/pty_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

PtyLine::~PtyLine() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

bool pty_line_open(PtyLine& line) {
  line.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Early returns leave the descriptors in line, whose destructor closes them.
  if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) return false;
  const char* name = ptsname(line.master);
  if (name == nullptr) return false;
  line.path = name;
  line.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line.slave < 0) return false;
  termios t;
  if (tcgetattr(line.slave, &t) != 0) return false;
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  // CLOCAL ignores modem control lines; CREAD enables reception.
  t.c_cflag |= CLOCAL | CREAD;
  return tcsetattr(line.slave, TCSANOW, &t) == 0;
}
