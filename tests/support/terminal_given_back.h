// The bytes kpap sends last to give an xterm-like terminal back, however it
// ends: colours off, kitty's keyboard popped, the shell's screen, the keypad
// numeric, then the cursor's style (as the terminal answered, else 0: its
// default), the cursor shown, and its colour (as answered, else OSC 112: the
// terminal's default).
#pragma once

#include <string>

inline std::string terminal_given_back(int cursor_style = 0, const std::string& cursor_colour = "") {
  std::string colour = cursor_colour.empty() ? "\x1b]112\x1b\\" : "\x1b]12;" + cursor_colour + "\x1b\\";
  return "\x1b[0m\x1b[<u\x1b[0m\x1b[?1049l\x1b>\x1b[" + std::to_string(cursor_style) + " q\x1b[?25h" + colour;
}
