// How the PC's 16 colours reach the terminal: as the 16 ANSI colours (whose
// look each terminal's theme decides), as the nearest of the 256-colour
// palette's fixed entries, or as their exact RGB values.
#pragma once

#include <cstdint>

enum class ColourMode { ansi16, palette256, direct };

// KPAP_COLORS (16, 256 or truecolor) decides when set to one of those;
// otherwise COLORTERM truecolor or 24bit gives direct colour, a TERM ending
// in -256color the palette, anything else the 16 colours.
ColourMode colour_mode(const char* kpap_colors, const char* colorterm, const char* term);

// The RGB value of PC colour 0-15 (0xRRGGBB).
uint32_t pc_colour_rgb(int colour);
// The entry 16-255 of the 256-colour palette nearest to PC colour 0-15.
int pc_colour_index(int colour);
