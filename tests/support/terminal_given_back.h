// The bytes kpap sends last to give an xterm-like terminal back, however it
// ends: colours off, kitty's keyboard popped, the size it had at start (where
// it grew on request), the shell's screen, the keypad numeric, then the
// cursor's style (as the terminal answered, else 0: its default), the cursor
// shown, and its colour where kpap set it (as answered, or OSC 112: the
// terminal's default).
#pragma once

#include <string>

const std::string CURSOR_COLOUR_RESET = "\x1b]112\x1b\\";
inline std::string cursor_colour_back(const std::string& colour) { return "\x1b]12;" + colour + "\x1b\\"; }

inline std::string terminal_given_back(int cursor_style = 0, const std::string& colour_back = "",
                                       const std::string& size_back = "") {
  return "\x1b[0m\x1b[<u" + size_back + "\x1b[0m\x1b[?1049l\x1b>\x1b[" + std::to_string(cursor_style) + " q\x1b[?25h" +
         colour_back;
}
