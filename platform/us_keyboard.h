// The main keyboard of the US layout, as the PC keyboard codes know it: which
// key (scan code) types which ASCII character, plain or shifted.
#pragma once

#include <cstdint>

#include "platform/keycodes.h"

struct MainKey {
  uint8_t scan;
  char plain;
  char shifted;
};

// The key that types c, plain or shifted; nullptr for a character no main key types.
const MainKey* find_main_key(uint8_t c);

// The code of c typed on the main keyboard: its key's scan code and c; a
// character no main key types comes with scan code 0.
KeyCode main_key_code(uint8_t c);
