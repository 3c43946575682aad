// The character forms of a key read, the same on every back end.
#include "platform/platform.h"
#include "platform/screen.h"

int key_wait() { return key_char(key_read()); }

int key_echo() {
  uint8_t c = static_cast<uint8_t>(key_wait());
  screen_write(&c, 1, false, true, false);
  return c;
}
