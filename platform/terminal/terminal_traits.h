// What the terminal is known to do with the two requests that change it for
// the run and are undone at the end: the cursor's colour (OSC 12, undone with
// the colour it answered or with OSC 112) and a window too small asked to
// grow (CSI 8 ; rows ; columns t). Told from the variables terminals set for
// the programs they run; the terminal's own answer always comes first.
#pragma once

// The variables that tell a terminal or a multiplexer: a child started with
// the environment of another terminal inherits them, so the tests clear them.
inline constexpr const char* TERMINAL_IDENTITY_VARIABLES[] = {
    "XTERM_VERSION", "VTE_VERSION", "KONSOLE_VERSION", "KITTY_WINDOW_ID", "ALACRITTY_WINDOW_ID",
    "ALACRITTY_SOCKET", "ALACRITTY_LOG", "TERM_PROGRAM", "TMUX", "STY",
};

enum class CursorColourSupport {
  if_answered,    // set only where the terminal answers the colour question
  settable,       // takes OSC 12 and OSC 112: set, and put back with OSC 112 if it does not answer
  settable_only,  // takes OSC 12 but neither answers nor knows OSC 112: set and left
};

struct TerminalTraits {
  CursorColourSupport cursor_colour = CursorColourSupport::if_answered;
  // A grow request resizes its window; false where it resizes only the
  // terminal's grid and leaves rows hidden behind the window's edge.
  bool grows_window = true;
};

// environment: NAME=value strings up to a nullptr, as environ.
TerminalTraits terminal_traits(const char* const* environment);
