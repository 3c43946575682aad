// Conversion between the settings record and the pager's 128-byte option memory.
#pragma once

#include <cstdint>

constexpr int OPTION_BANKS = 8;
constexpr int BANK_BYTES = 16;
constexpr int IMAGE_BYTES = OPTION_BANKS * BANK_BYTES;
constexpr int ESID_OFFSET = 112;  // bank 7

using OptionImage = uint8_t[IMAGE_BYTES];

void encode_options(uint8_t* image);
void decode_options(const uint8_t* image);
void decode_esid(const uint8_t* bytes, int start);
