// The console host gives every cell of its screen buffer one column, whatever
// the glyph: the screens need no plain stand-ins there.
#include "platform/session.h"

void screens_ascii_only() {}
