// The kind of terminal, told once from TERM at start and handed to the parts
// that differ by it: the key decoder, the cursor's shape and the way back.
#pragma once

enum class TerminalKind {
  unusable,       // TERM unset, empty or dumb: no screen to draw on
  linux_console,  // the kernel's own console: its keypad table and cursor sequences
  other,          // xterm and the terminals that follow it, tmux and screen included
};

// TERM taken as it is: there is no terminal database to ask, so the list is fixed.
TerminalKind terminal_kind(const char* term);

// The cursor style (DECSCUSR) that gives the terminal its own cursor back
// when it did not say which it had: 0 is its default nearly everywhere, but
// rxvt takes 0 as a blinking block, and its own default is the steady one (2).
int default_cursor_style(const char* term);
