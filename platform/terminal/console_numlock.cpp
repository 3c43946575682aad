// The Linux console's NumLock, asked of the kernel's keyboard: in application
// mode its keypad sends the same codes whatever NumLock says, so the state
// itself decides whether a keypad key is a digit. Where the question fails
// (a pseudo-terminal, TERM=linux over ssh) NumLock counts as off.
#include <sys/ioctl.h>

#ifdef __linux__
#include <linux/kd.h>
#endif

#include "platform/terminal/terminal_io.h"

namespace {

// KDGKBLED's bits: the LEDs now in the low three (scroll, num, caps lock),
// the keyboard's defaults in the next nibble.
constexpr unsigned NUMLOCK_LED = 0x02;
#ifdef __linux__
static_assert(NUMLOCK_LED == K_NUMLOCK);
#endif

}  // namespace

bool numlock_in_led_flags(unsigned flags) { return (flags & NUMLOCK_LED) != 0; }

bool console_numlock_on() {
#ifdef __linux__
  char flags = 0;
  if (keyboard_fd >= 0 && ioctl(keyboard_fd, KDGKBLED, &flags) == 0) return numlock_in_led_flags(static_cast<unsigned char>(flags));
#endif
  return false;
}
