// Conversion between the settings record and the pager's 128-byte option memory.
#pragma once

#include <cstdint>

constexpr int OPTION_BANKS = 8;
constexpr int BANK_BYTES = 16;
constexpr int IMAGE_BYTES = OPTION_BANKS * BANK_BYTES;
constexpr int ESID_OFFSET = 112;  // bank 7

using OptionImage = uint8_t[IMAGE_BYTES];

#include "settings/pager_settings.h"

// The record into a whole image (bank 7, never written, all zero).
void encode_options(const PagerSettings& record, uint8_t* image);
// A whole image into the record; the fields the image does not carry stay.
void decode_options(PagerSettings& record, const uint8_t* image);
// The ESID fields of the record from the ESID bank at bytes + start.
void decode_esid(PagerSettings& record, const uint8_t* bytes, int start);
