// The forms the PC keyboard gives its keys with Shift, Ctrl and Alt, where
// they are the same whatever the keys came from (a terminal's sequences or
// the console's key events): the function keys, the cursor and editing
// block, and Alt with a key of the main keyboard.
#pragma once

#include "platform/keycodes.h"

struct PcModifiers {
  bool shift, ctrl, alt;
};

// F1-F12 (n 1-12): Alt before Ctrl before Shift.
KeyCode pc_function_key(int n, PcModifiers m);

// A key of the cursor and editing block (the keypad with NumLock off sends
// them too), by its scan code: with Alt, with Ctrl, else plain (Shift leaves
// it as it is). KEY_NONE for a scan code outside the block.
KeyCode pc_cursor_key(int scan, PcModifiers m);

// Alt with the main-keyboard key of scan code scan: the digit row and - =
// have codes of their own, Space stays Space, the rest give their scan code
// with character 0.
KeyCode pc_alt_main_key(int scan);
