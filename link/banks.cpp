// Placeholder until this piece is built.
#include "link/link.h"

int read_bank(uint8_t*, int) { return 10; }
int write_bank(uint8_t, const uint8_t*, int) { return 16; }
int read_options(uint8_t*) { return 1; }
void write_options(uint8_t*) {}
