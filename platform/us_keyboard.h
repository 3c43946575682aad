// The main keyboard of the US layout: which physical key (by PC scan code)
// types each printable ASCII character, plain or shifted. A back end that
// receives characters rather than key positions gives each character the
// scan code it has there.
#pragma once

#include <cstdint>

struct UsKey {
  uint8_t scan;
  char plain;
  char shifted;
};

// The key that types c (either case of it), or nullptr for a character no
// key of the main keyboard types.
const UsKey* us_key_of(uint8_t c);
