// The notice a screen too small for the settings screens shows in their
// place: the size needed, the size now, how to go on.
#pragma once

#include <string>
#include <vector>

// The notice's lines for a screen of that size: wrapped at spaces, never
// cut, and shorter forms where the whole one does not fit; "Esc quits" where
// it does now. display names what the screens are shown in ("terminal").
std::vector<std::string> too_small_notice(int columns, int rows, bool esc_quits, const char* display);
