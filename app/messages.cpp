#include "app/messages.h"

#include <cstdint>
#include <cstring>

#include "app/pages.h"
#include "platform/platform.h"

namespace {

constexpr int message_width = 76;

// Rows 19 to 21, columns 1 to 76, become blanks; the cells keep their attributes.
void clear_message_area() {
  con_attr(15);
  con_goto(1, 19);
  for (int i = 0; i < 3; ++i) std_print("%*s\n", message_width, "");
  con_goto(1, 20);
}

// Prints a table text in the current attribute. A "%d" in it takes number; a
// "%s" takes name, written glyph by glyph so that no byte of it acts as a control.
void print_message(const char* text, int number, const char* name) {
  const char* mark = std::strchr(text, '%');
  if (mark == nullptr) {
    con_print("%s", text);
    return;
  }
  con_print("%.*s", static_cast<int>(mark - text), text);
  if (mark[1] == 'd') con_print("%d", number);
  if (mark[1] == 's') con_glyphs(reinterpret_cast<const uint8_t*>(name), static_cast<int>(std::strlen(name)));
  con_print("%s", mark + 2);
}

class ScreenMessages : public LinkObserver {
 public:
  void progress(ProgressCode code, int bank) override { show_progress(code, bank); }
  void outcome(ResultCode code, const char* reason) override { show_result(code, "", reason); }
};

}  // namespace

void show_progress(ProgressCode code, int bank) {
  clear_message_area();
  print_message(progress_text(code), bank, "");
  con_attr(7);
  std_print("\n<Press Ctrl-B to break.>");
}

void show_result(ResultCode code, const char* name, const char* reason) {
  clear_message_area();
  if (reason != nullptr && reason[0] != '\0') {
    // The device (or file) itself failed: name it and the reason above the message.
    con_goto(1, 19);
    size_t length = std::strlen(reason);
    con_glyphs(reinterpret_cast<const uint8_t*>(reason),
               static_cast<int>(length < message_width ? length : message_width));
    con_goto(1, 20);
  }
  print_message(result_text(code), 0, name != nullptr ? name : "");
  con_attr(7);
  std_print("\nPress any key to continue...");
  beep();
  key_read();
}

LinkObserver& screen_messages() {
  static ScreenMessages messages;
  return messages;
}
