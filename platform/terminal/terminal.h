// The terminal back end's start and end: raw keyboard, alternate screen and
// the handlers that put the terminal back however the program ends.
#pragma once

// Takes over the terminal on standard input and output. False (with errno
// set) when standard input is not a terminal that can be set up.
bool terminal_start();
// Draws the last screen, then gives the terminal back as it was.
void terminal_stop();
