#include "tests/support/program_state.h"

#include <new>

#include "app/startup.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/support/environment.h"

namespace {
// Made again in place by each reset, so that the references below stay good.
alignas(Screens) unsigned char storage[sizeof(Screens)];
bool made = false;
}  // namespace

Screens& screens = *reinterpret_cast<Screens*>(storage);
PagerSettings& settings = screens.settings;
SettingsPage (&settings_pages)[PAGE_COUNT] = screens.pages;
Session& session = screens.session;
Link& screen_link = screens.session.link;
uint16_t& link_busy = screen_link.link_busy;
uint16_t& service_mode = screen_link.service_mode;
uint16_t& keepalive_pending = screen_link.keepalive_pending;
uint16_t& tick_count = screen_link.tick_count;
char& port_digit = screens.port_digit;

void end_program_state() {
  if (made) {
    screens_end(screens);
    screens.~Screens();
    made = false;
  }
  virt_reset();
}

void reset_program_state() {
  end_program_state();
  virt_command_reset();
  // No test writes into the user's own service log; a test of the log names its file.
  keep_no_service_log();
  new (storage) Screens;
  made = true;
  screens_begin(screens);
  // As the unit tests take it: no device open yet and no fault from the try
  // (no peer is attached before the test runs), and the keep-alive left to
  // the tests that run it (keepalive_register).
  keepalive_unregister(screen_link);
  serial_close(screen_link);
  screen_link.serial_fault.clear();
}
