// The ESID row's prompt: Space opens it, F1 makes the pager generate its
// Electronic Security ID and reads it back from bank 7, Esc closes it.
#include "app/pages.h"
#include "editors/editors.h"
#include "link/link.h"
#include "link/link_state.h"
#include "link/messages.h"
#include "link/protocol.h"
#include "platform/platform.h"
#include "settings/option_codec.h"

namespace {

constexpr int ESID_BANK = 7;

void generate_esid() {
  con_cursor(2);
  if (send_mode_command(GENERATE_ESID) == RESULT_OK) {
    // The verdict stays on screen; the bank read shows nothing of its own.
    uint8_t bank[BANK_BYTES];
    claim_link();
    serial_send(bank_command(BANK_READ, ESID_BANK));
    int result = read_bank(bank, 0);
    link_busy = 0;
    if (result == RESULT_OK) decode_esid(bank, 0);
  }
  con_cursor(1);
}

}  // namespace

void esid_screen(int row, int column) {
  KeyCode key = key_read();
  if (key == KEY_SPACE) {
    help_esid();
    con_goto(column, row);
    for (;;) {
      while ((key = key_peek()) == KEY_NONE) key_idle();
      key_read();
      if (key == KEY_F1) {
        generate_esid();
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
