// Placeholder until this piece is built.
#include "editors/editors.h"

void edit_text(int, int, int, uint8_t*) {}
