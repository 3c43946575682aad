// Placeholder until this piece is built.
#include "editors/editors.h"

void cycle_choice(int, int, int16_t&, const ChoiceList&, int) {}
void cycle_protocol(int, int, int16_t&, const ChoiceList&, int) {}
