// Placeholder until this piece is built.
#include "editors/editors.h"

void show_number(int, int, int32_t) {}
void edit_number(int, int, int, int32_t&, int32_t, int32_t) {}
void edit_hex(int, int, int, int16_t&, int32_t, int32_t) {}
