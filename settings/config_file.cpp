/*
 * Converts a settings record to and from its stored form, a signature and the record bytes with
 * each 0x0A widened to two bytes.
 */
#include "settings/config_file.h"

#include <cstring>

int config_stored_form(const PagerSettings& record, uint8_t stored[CONFIG_STORED_MAX]) {
  uint8_t bytes[CONFIG_BYTES];
  std::memcpy(bytes, config_signature, 4);
  settings_to_bytes(record, bytes + 4);
  int length = 0;
  for (uint8_t b : bytes) {
    if (b == 0x0A) stored[length++] = 0x0D;
    stored[length++] = b;
  }
  return length;
}

bool config_parse(const uint8_t* stored, size_t length, PagerSettings& record) {
  uint8_t bytes[CONFIG_BYTES];
  int count = 0;
  for (size_t i = 0; i < length && count < CONFIG_BYTES; ++i) {
    // A 0x0D not followed by 0x0A is data: 0D 0D 0A gives 0D 0A.
    if (stored[i] == 0x0D && i + 1 < length && stored[i + 1] == 0x0A) ++i;
    bytes[count++] = stored[i];
  }
  if (count < CONFIG_BYTES || std::memcmp(bytes, config_signature, 4) != 0) return false;
  settings_from_bytes(record, bytes + 4);
  return true;
}
