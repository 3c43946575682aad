// The Linux console's NumLock, asked of the kernel's keyboard: in application
// mode its keypad sends the same codes whatever NumLock says, so the state
// itself decides whether a keypad key is a digit. Where the question fails
// (a pseudo-terminal, TERM=linux over ssh) NumLock counts as off.
#include <sys/ioctl.h>

#ifdef __linux__
#include <linux/kd.h>
#endif

#include "platform/terminal/terminal_io.h"

bool console_numlock_on() {
#ifdef __linux__
  char flags = 0;
  if (keyboard_fd >= 0 && ioctl(keyboard_fd, KDGKBLED, &flags) == 0) return (flags & K_NUMLOCK) != 0;
#endif
  return false;
}
