// Settings files: the signature and the 199 record bytes, each 0x0A stored
// as 0x0D 0x0A. Only the bytes: reading and writing files is the platform's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/pager_settings.h"

constexpr uint8_t config_signature[4] = {0x60, 0x07, 0x4D, 0x05};
constexpr int CONFIG_BYTES = 4 + SETTINGS_BYTES;
constexpr int CONFIG_STORED_MAX = 2 * CONFIG_BYTES;  // every byte a 0x0A
// Enough of a file to hold the longest stored record and see what follows its last 0x0D.
constexpr int CONFIG_READ_BYTES = CONFIG_STORED_MAX + 1;

// The stored form of record; its length.
int config_stored_form(const PagerSettings& record, uint8_t stored[CONFIG_STORED_MAX]);
// Takes the record from the first bytes of a file (the rest is ignored). False,
// with record unchanged, when they do not hold the signature and a whole record.
bool config_parse(const uint8_t* stored, size_t length, PagerSettings& record);
