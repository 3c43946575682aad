// Decimal entry (capcodes), hexadecimal entry (security command) and the
// capcode display.
#include <cstdint>

#include "app/pages.h"
#include "editors/editors.h"
#include "platform/platform.h"
#include "settings/page_fields.h"

namespace {

constexpr int entry_width = 18;
// Size of both editors' digit buffers. type_digits lowers max_digits to it, so a larger limit
// cannot write past the buffer.
constexpr int most_digits = 8;

// After refused the bar was never opened, so the editors have nothing to restore; abandoned is
// Esc, and confirmed is Enter, even with no digit typed.
enum class Entry { refused, abandoned, confirmed };

// Main-keyboard digits only: the keypad digits' codes lie above 0x1000.
bool decimal_digit(KeyCode k) {
  uint8_t c = key_char(k);
  return c >= '0' && c <= '9' && static_cast<int16_t>(k) <= 0x1000;
}

bool hex_digit(KeyCode k) { return hex_digit_value(static_cast<char>(key_char(k))) >= 0; }

void blank_value(int row, int column) {
  con_goto(column + 1, row);
  con_print("%*s", entry_width, "");
  con_goto(column + 1, row);
}

KeyCode next_key() {
  KeyCode k;
  while ((k = key_peek()) == KEY_NONE) key_idle();
  return k;
}

// Types up to max_digits digits into a highlighted bar from the waiting key
// on. The entry bar stays on screen; the main help bar is back on return.
Entry type_digits(int row, int column, int max_digits, bool (*is_digit)(KeyCode), char* digits, int& count) {
  if (max_digits > most_digits) max_digits = most_digits;
  count = 0;
  // The key is only peeked here: an accepted first digit stays waiting, and the loop below takes
  // it as the first one typed.
  if (!is_digit(key_peek())) {
    beep();
    key_read();
    return Entry::refused;
  }
  help_entry();
  con_cursor(2);
  con_attr(112);
  blank_value(row, column);
  for (;;) {
    KeyCode k = next_key();
    if (k == KEY_ESC) {
      key_read();
      help_main();
      return Entry::abandoned;
    }
    bool edit_key = k == KEY_ENTER || k == KEY_BACKSPACE;
    // At the limit only further digits are refused; Enter and Backspace still pass, so a full
    // entry can be confirmed or corrected.
    if ((!edit_key && !is_digit(k)) || (!edit_key && count == max_digits)) {
      beep();
      key_read();
      continue;
    }
    int c = key_echo();
    if (c == '\r') break;
    if (c == '\b') {
      if (count > 0) {
        // The echo has already moved the cursor back onto the digit, so a blank goes over it and
        // the cursor returns to that cell.
        int cell = con_column();
        con_print(" ");
        con_goto(cell, row);
        --count;
      } else {
        // Nothing to erase: keep the cursor at the start of the bar.
        con_goto(column + 1, row);
      }
      continue;
    }
    digits[count++] = static_cast<char>(c);
  }
  help_main();
  return Entry::confirmed;
}

}  // namespace

void show_number(int row, int column, int32_t value) {
  con_attr(7);
  blank_value(row, column);
  std_print("%s", capcode_text(value).c_str());
  con_goto(column, row);
}

// Leaves the entry bar on screen; dispatch_field wipes it by calling show_number after each
// capcode edit.
void edit_number(int row, int column, int max_digits, int32_t& value, int32_t lower, int32_t upper) {
  char digits[most_digits];
  int count;
  Entry entry = type_digits(row, column, max_digits, decimal_digit, digits, count);
  if (entry == Entry::refused) return;
  if (entry == Entry::confirmed) {
    int64_t typed = 0;
    for (int i = 0; i < count; ++i) typed = typed * 10 + (digits[i] - '0');
    if (typed < lower || typed > upper)
      beep();
    else
      value = static_cast<int32_t>(typed);
  } else {
    beep();
  }
  con_attr(7);
  con_cursor(1);
}

void edit_hex(int row, int column, int max_digits, int16_t& value, int32_t lower, int32_t upper) {
  char digits[most_digits];
  int count;
  Entry entry = type_digits(row, column, max_digits, hex_digit, digits, count);
  if (entry == Entry::refused) return;
  // An empty entry counts as Esc here, whereas edit_number reads it as 0 and checks that against
  // the limits.
  if (entry == Entry::confirmed && count > 0) {
    uint16_t typed = 0;
    for (int i = 0; i < count; ++i) typed = static_cast<uint16_t>(typed * 16 + hex_digit_value(digits[i]));
    // The limits are compared as signed 16-bit values: FFFF is 65535 in typed and -1 here.
    auto signed_value = static_cast<int16_t>(typed);
    if (signed_value < lower || signed_value > upper)
      beep();
    else
      value = signed_value;
  } else {
    beep();
  }
  con_attr(7);
  con_cursor(1);
  // Wipes the bar in the normal attribute set above, then shows the stored value, which is the old
  // one after Esc or a refused entry.
  blank_value(row, column);
  con_print("%s", hex_text(value).c_str());
  con_goto(column, row);
}
