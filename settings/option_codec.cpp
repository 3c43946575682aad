// Placeholder until this piece is built.
#include "settings/option_codec.h"

void encode_options(uint8_t*) {}
void decode_options(const uint8_t*) {}
void decode_esid(const uint8_t*, int) {}
