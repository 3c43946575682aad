/*
 * Decides which colour mode the terminal gets and supplies the sixteen PC colours as RGB values or
 * 256-colour palette indexes. The indexes come from a nearest-colour search run at compile time,
 * so a lookup at run time only reads a table.
 */
#include "platform/terminal/colour_mode.h"

#include <cstring>

namespace {

constexpr uint32_t pc_rgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The fixed part of the 256-colour palette: a 6x6x6 cube (16-231), then 24 greys.
constexpr int cube_level[6] = {0, 95, 135, 175, 215, 255};

// Valid for 16 to 255 only. Index 130 gives i = 114, whose base-6 digits 3, 1, 0 select the levels
// 175, 95, 0.
constexpr uint32_t palette_rgb(int index) {
  if (index >= 232) {
    uint32_t grey = static_cast<uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  int i = index - 16;
  return static_cast<uint32_t>(cube_level[i / 36]) << 16 | static_cast<uint32_t>(cube_level[i / 6 % 6]) << 8 |
         static_cast<uint32_t>(cube_level[i % 6]);
}

constexpr int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

constexpr int square(int n) { return n * n; }

// Squared distance, without the root, since only the order matters.
constexpr int distance(uint32_t a, uint32_t b) {
  return square(channel(a, 16) - channel(b, 16)) + square(channel(a, 8) - channel(b, 8)) +
         square(channel(a, 0) - channel(b, 0));
}

// On a tie the lower index stays. 0xAA5500 gives 130 (175, 95, 0) at distance 125; 0xAAAAAA gives
// grey 248 (168 in each channel) at distance 12, ahead of cube entry 145 at 75.
constexpr int nearest_index(uint32_t rgb) {
  int best = 16;
  for (int index = 17; index < 256; ++index)
    if (distance(palette_rgb(index), rgb) < distance(palette_rgb(best), rgb)) best = index;
  return best;
}

struct NearestTable {
  int index[16];
  constexpr NearestTable() : index{} {
    for (int c = 0; c < 16; ++c) index[c] = nearest_index(pc_rgb[c]);
  }
};
constexpr NearestTable nearest;

bool is(const char* value, const char* wanted) { return value != nullptr && std::strcmp(value, wanted) == 0; }

bool ends_with(const char* value, const char* end) {
  if (value == nullptr) return false;
  size_t n = std::strlen(value), m = std::strlen(end);
  return n >= m && std::strcmp(value + n - m, end) == 0;
}

}  // namespace

// The first match wins, so kpap_colors overrides what the terminal claims. Its values are compared
// exactly; null or an unknown one falls through to colorterm, then to the ending of term, and
// finally to 16 colours.
ColourMode colour_mode(const char* kpap_colors, const char* colorterm, const char* term) {
  if (is(kpap_colors, "16")) return ColourMode::ansi16;
  if (is(kpap_colors, "256")) return ColourMode::palette256;
  if (is(kpap_colors, "truecolor")) return ColourMode::direct;
  if (is(colorterm, "truecolor") || is(colorterm, "24bit")) return ColourMode::direct;
  if (ends_with(term, "-256color")) return ColourMode::palette256;
  return ColourMode::ansi16;
}

// The mask keeps the index in the table: 17 reads colour 1.
uint32_t pc_colour_rgb(int colour) { return pc_rgb[colour & 15]; }

int pc_colour_index(int colour) { return nearest.index[colour & 15]; }
