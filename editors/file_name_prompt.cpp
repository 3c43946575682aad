#include "editors/file_name_prompt.h"

#include "app/pages.h"
#include "platform/platform.h"

namespace {

constexpr int PLACEHOLDER_BLANKS = 28;  // "*.CFG" and what follows it on the prompt
constexpr int NAME_COLUMNS = 32;        // the name's window: up to column 79

void wait_key() {
  while (key_peek() == KEY_NONE) key_idle();
}

// Shows the end of name that fits the window; shown is how many of its cells
// hold characters, before and after.
void show_name(int column, int row, const char* name, int length, int& shown) {
  int visible = length < NAME_COLUMNS ? length : NAME_COLUMNS;
  con_goto(column, row);
  con_print("%.*s", visible, name + length - visible);
  if (shown > visible) {
    con_print("%*s", shown - visible, "");
    con_goto(column + visible, row);
  }
  shown = visible;
}

}  // namespace

int prompt_filename(int column, int row, char* name, int attribute) {
  con_attr(attribute);
  con_cursor(2);
  con_goto(column, row);
  wait_key();  // the placeholder stays until the first key
  con_print("%*s", PLACEHOLDER_BLANKS, "");
  con_goto(column, row);
  int n = 0;
  int shown = 0;
  KeyCode k = KEY_NONE;
  while (n < FILENAME_CHARS) {
    wait_key();
    k = key_read();
    if (k == KEY_ENTER || k == KEY_ESC) break;
    if (k == KEY_BACKSPACE) {
      if (n > 0) --n;
    } else if (key_char(k) >= 0x21 && key_char(k) <= 0x7E) {
      name[n++] = static_cast<char>(key_char(k));
    } else {
      beep();
      continue;
    }
    show_name(column, row, name, n, shown);
  }
  name[n] = '\0';
  con_attr(7);
  con_cursor(1);
  return k == KEY_ESC ? 0 : 1;
}
