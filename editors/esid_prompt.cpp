// The ESID row's prompt: Space opens it, F1 makes the pager generate its
// Electronic Security ID and reads it back from bank 7, Esc closes it.
#include "app/pages.h"
#include "editors/editors.h"
#include "operations/operations.h"
#include "platform/platform.h"

namespace {

// The verdict stays on screen; the bank read that follows shows nothing of its own.
void generate_esid(Screens& screens) {
  con_cursor(2);
  operation_generate_esid(screens.session, screens.settings);
  con_cursor(1);
}

}  // namespace

void esid_screen(Screens& screens, int row, int column) {
  KeyCode key = key_read();
  if (key == KEY_SPACE) {
    help_esid();
    con_goto(column, row);
    for (;;) {
      while ((key = key_peek()) == KEY_NONE) key_idle();
      key_read();
      if (key == KEY_F1) {
        generate_esid(screens);
        break;
      }
      if (key == KEY_ESC) {
        beep();
        break;
      }
      beep();
      beep();
    }
  } else if (key != KEY_NONE) {
    beep();
  }
  con_attr(7);
  con_goto(column, row);
}
