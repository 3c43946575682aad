#include "app/startup.h"

#include "app/main_loop.h"
#include "app/messages.h"
#include "app/pages.h"
#include "app/screen_settings.h"
#include "link/link.h"
#include "link/link_state.h"
#include "platform/platform.h"
#include "settings/pager_settings.h"

int kpap_run() {
  keepalive_start(clock_ms());  // the tick grid counts from here
  port_digit = '1';
  numlock_on();
  load_defaults(settings);
  init_pages();
  serial_init();
  LinkObserver* previous = link_observe(&screen_messages());
  wait_handler_install(keepalive_step);
  show_banner();

  main_loop();

  con_attr(7);
  con_clear();
  wait_handler_install(nullptr);
  link_observe(previous);
  return 0;
}
