// Taking over the console the settings screens run in, and giving it back as
// it was. Each back end that runs the screens implements both.
#pragma once

// nullptr once the screens have the console; else why there is none to run
// in, as a line for standard error.
const char* screens_start();
// Draws the last screen, then gives the console back.
void screens_stop();
// Before screens_start: every glyph beyond ASCII is drawn as its plain
// stand-in, for a console that draws some of them two cells wide.
void screens_ascii_only();
