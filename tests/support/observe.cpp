/*
 * Reads back the settings record and counts bytes in the virtual line's log.
 */
#include "tests/support/observe.h"

#include "tests/support/program_state.h"
#include "platform/virtual/virtual_platform.h"
#include "settings/pager_settings.h"

std::vector<uint8_t> record_bytes() {
  std::vector<uint8_t> bytes(SETTINGS_BYTES);
  settings_to_bytes(settings, bytes.data());
  return bytes;
}

int sent(uint8_t byte, char digit) {
  int n = 0;
  // The log has a direction: an equal byte not bound for the pager adds 0.
  for (const LineEvent& e : virt_line(digit)) n += e.to_pager && e.byte == byte;
  return n;
}
