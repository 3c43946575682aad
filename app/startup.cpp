#include "app/startup.h"

#include "app/main_loop.h"
#include "app/pages.h"
#include "link/link.h"
#include "link/link_state.h"
#include "platform/platform.h"
#include "settings/pager_settings.h"

int kpap_run() {
  port_base = COM1_BASE;
  port_digit = '1';
  numlock_on();
  load_defaults();
  init_pages();
  serial_init();
  saved_tick_vector = tick_install(keepalive_tick);
  show_banner();

  main_loop();

  con_attr(7);
  con_clear();
  tick_restore(saved_tick_vector);
  return 0;
}
