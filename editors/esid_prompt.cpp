// Placeholder until this piece is built.
#include "editors/editors.h"

void esid_screen(int, int) {}
