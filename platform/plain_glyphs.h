// The readable ASCII that stands for a glyph where it cannot be drawn (a
// character set without it, or --ascii): arrows and triangles as ^ v < >,
// box lines as - | +, shades and blocks as #, anything else as ?.
#pragma once

#include <cstdint>

char plain_stand_in(uint32_t code_point);
