// Choice fields: Space steps to the next entry of the field's list.
#include "app/pages.h"
#include "editors/editors.h"
#include "platform/platform.h"

namespace {

// The entry after value among the first count; a negative value (only a
// settings file brings one) starts again at entry 0.
int16_t next_entry(int16_t value, int count) {
  if (value < 0 || count <= 0) return 0;
  return static_cast<int16_t>((value + 1) % count);
}

// Consumes the waiting key: Space stores the stepped value and prints its text
// over the old one, any other key is refused.
void cycle(int row, int column, int16_t& value, const ChoiceList& list, int count, bool skip_two) {
  KeyCode k = key_peek();
  if (k != KEY_NONE) {
    if (k == KEY_SPACE) {
      con_goto(column + 1, row);
      value = next_entry(value, count);
      if (skip_two && value == 2) value = 3;
      con_print("%s", choice_text(list, value));
    } else {
      beep();
    }
    key_read();
  }
  con_goto(column, row);
}

}  // namespace

void cycle_choice(int row, int column, int16_t& value, const ChoiceList& list, int count) {
  cycle(row, column, value, list, count, false);
}

// Entry 2 of the protocol list is its error entry, never a protocol.
void cycle_protocol(int row, int column, int16_t& value, const ChoiceList& list, int count) {
  cycle(row, column, value, list, count, true);
}
