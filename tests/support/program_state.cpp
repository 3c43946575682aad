#include "tests/support/program_state.h"

#include <cstdlib>

#include "app/messages.h"
#include "app/pages.h"
#include "app/screen_settings.h"
#include "link/link.h"
#include "link/link_state.h"
#include "platform/virtual/virtual_platform.h"
#include "settings/pager_settings.h"

#include "tests/support/environment.h"

void reset_program_state() {
  virt_reset();
  virt_command_reset();
  // No test writes into the user's own service log; a test of the log names its file.
  set_environment("KPAP_LOG", "");
  settings = PagerSettings{};
  load_defaults(settings);
  init_pages();
  link_busy = 1;
  service_mode = 0;
  keepalive_pending = 0;
  tick_count = 0;
  port_digit = '1';
  keepalive_start(clock_ms());
  link_observe(&screen_messages());
  serial_close();
  serial_fault[0] = '\0';
}
