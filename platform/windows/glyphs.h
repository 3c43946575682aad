// The glyph of each PC character byte as the one UTF-16 unit a console cell
// holds (every code-page-437 glyph lies in the Basic Multilingual Plane).
// Pure, so that it is tested on every system.
#pragma once

#include <cstdint>

char16_t glyph_unit(uint8_t byte);
