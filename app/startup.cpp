#include "app/startup.h"

#include "app/main_loop.h"
#include "app/messages.h"
#include "app/pages.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "settings/pager_settings.h"

namespace {

// A signal that ends the program ends the operation first, so that it is
// logged. A key that came while the link waits is taken: Ctrl-B breaks the
// wait off, any other key is lost.
CancelCause ctrl_b_typed(void*) {
  if (termination_requested()) return CancelCause::signal;
  KeyCode key = key_peek();
  if (key == KEY_NONE) return CancelCause::none;
  key_read();
  return key == KEY_CTRL_B ? CancelCause::operator_key : CancelCause::none;
}

}  // namespace

void screens_begin(Screens& screens) {
  screens.settings = PagerSettings{};
  load_defaults(screens.settings);
  init_pages(screens);
  screens.port_digit = '1';
  session_start(screens.session, port_device(screens.port_digit), &screens.messages, ctrl_b_typed);
}

void screens_end(Screens& screens) { session_stop(screens.session); }

int kpap_run() {
  Screens screens;
  numlock_on();
  screens_begin(screens);
  show_banner();

  main_loop(screens);

  con_attr(7);
  con_clear();
  screens_end(screens);
  return 0;
}
