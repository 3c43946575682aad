// The glyph of each PC character byte as the one UTF-16 unit a console cell
// holds (every code-page-437 glyph lies in the Basic Multilingual Plane), or
// with plain set its ASCII stand-in, for a console font without the box and
// arrow glyphs. Pure, so that it is tested on every system.
#pragma once

#include <cstdint>

char16_t glyph_unit(uint8_t byte, bool plain);
