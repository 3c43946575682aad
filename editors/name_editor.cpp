// The name editor: overwrite typing on a 16-character working copy.
#include <cstdint>
#include <cstring>

#include "app/pages.h"
#include "editors/editors.h"
#include "platform/platform.h"
#include "settings/page_fields.h"
#include "settings/pager_settings.h"

namespace {

void show_copy(const uint8_t* copy, int start, int row) {
  con_goto(start, row);
  con_glyphs(copy, NAME_LENGTH);
}

// Characters after pos move one place left; a blank enters at the end.
void close_up(uint8_t* copy, int pos, int length) {
  std::memmove(copy + pos, copy + pos + 1, static_cast<size_t>(length - 1 - pos));
  copy[length - 1] = ' ';
}

}  // namespace

// The field is its 16 bytes and a zero byte; whatever the 16 bytes hold (a
// name from a pager or a file may hold anything), they are edited as they are
// and written back with the zero byte.
void edit_text(int row, int column, int length, uint8_t* field, PagerSettings& record) {
  KeyCode k = key_read();
  if (k == KEY_NONE) return;
  if (k != KEY_SPACE) {
    beep();
    return;
  }
  if (length < 1 || length > NAME_LENGTH) length = NAME_LENGTH;

  help_text();
  con_attr(112);
  con_cursor(2);
  int start = column + 2;
  uint8_t copy[NAME_LENGTH];
  std::memcpy(copy, field, NAME_LENGTH);
  show_copy(copy, start, row);
  int pos = 0;
  con_goto(start, row);

  do {
    while ((k = key_peek()) == KEY_NONE) key_idle();
    key_read();
    switch (k) {
      case KEY_ENTER:
      case KEY_ESC:
        break;
      case KEY_BACKSPACE:
        if (pos > 0) {
          close_up(copy, pos - 1, length);
          --pos;
          show_copy(copy, start, row);
        }
        break;
      case KEY_DEL:
        if (pos < length) {
          close_up(copy, pos, length);
          show_copy(copy, start, row);
        }
        break;
      case KEY_F3:
        std::memset(copy, ' ', static_cast<size_t>(length));
        show_copy(copy, start, row);
        pos = 0;
        break;
      case KEY_F4:
        if (row == field_row(*find_page_field("customer_name")))
          default_customer_name(record);
        else
          default_user_name(record);
        break;
      case KEY_HOME: pos = 0; break;
      case KEY_LEFT: if (pos > 0) --pos; break;
      case KEY_RIGHT: if (pos < length) ++pos; break;
      case KEY_END: pos = length; break;
      default: {
        uint8_t c = key_char(k);
        if (pos < length && name_character(c)) {
          copy[pos++] = c;
          con_glyphs(&c, 1);
        } else {
          beep();
        }
      }
    }
    con_goto(start + pos, row);
  } while (k != KEY_ENTER && k != KEY_ESC && k != KEY_F4);

  con_goto(start, row);
  con_attr(7);
  con_cursor(1);
  if (k == KEY_ENTER) {
    std::memcpy(field, copy, NAME_LENGTH);
    field[NAME_LENGTH] = 0;
  } else if (k == KEY_ESC) {
    beep();
  }
}
