// An operator who answers each wait for a key at once, after looking at the
// message area: the keys arrive only when the program waits for one, never
// while it waits for the pager.
#pragma once

#include <string>
#include <vector>

#include "platform/keycodes.h"

struct KeyWait {
  std::string rows[3];  // rows 19, 20 and 21 as they stood
  int beeps;            // beeps so far
  uint64_t at_us;       // virtual time of the wait
  int cursor_shape;
};

// Every wait for a key from now on is recorded in key_waits and answered with
// the next of answers, and with Esc once they are used up.
extern std::vector<KeyWait> key_waits;
void answer_key_waits(std::vector<KeyCode> answers = {});

// text padded with blanks to the 76 columns of the message area.
std::string message_row(const std::string& text);
// The first 76 columns of a recorded row.
std::string message_part(const std::string& row);
