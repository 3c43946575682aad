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
