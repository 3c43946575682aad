// Placeholder until this piece is built.
#include "link/link.h"

void keepalive_tick() {}
