// The terminal back end's start and end: raw keyboard, alternate screen and
// the handlers that put the terminal back however the program ends.
#pragma once

// Why the terminal named by TERM cannot serve the screens (unset, empty or
// dumb): a line for standard error; nullptr when it can.
const char* terminal_refusal();

// Takes over the terminal on standard input and output. False (with errno
// set) when standard input is not a terminal that can be set up.
bool terminal_start();
// Draws the last screen, then gives the terminal back as it was.
void terminal_stop();
// From the next start on, glyphs beyond ASCII are drawn as plain stand-ins
// (as KPAP_ASCII=1 asks).
void terminal_ascii_only();
