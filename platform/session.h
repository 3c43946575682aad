// Taking over the console the settings screens run in, and giving it back as
// it was. Each back end that runs the screens implements both.
#pragma once

#include <cstddef>

// False, with a short reason for the user, when there is no console to run in.
bool screens_start(char* reason, size_t reason_size);
// Draws the last screen, then gives the console back.
void screens_stop();
