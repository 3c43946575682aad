#include "app/messages.h"

#include <cstdint>
#include <cstring>

#include "app/pages.h"
#include "platform/platform.h"

namespace {

constexpr int message_width = MESSAGE_COLUMNS;

// Rows 19 to 21, columns 1 to 76, become blanks; the cells keep their attributes.
void clear_message_area() {
  con_attr(15);
  con_goto(1, 19);
  for (int i = 0; i < 3; ++i) std_print("%*s\n", message_width, "");
  con_goto(1, 20);
}

constexpr char ELLIPSIS[] = "...";

// Prints a table text in the current attribute. A "%d" in it takes number; a
// "%s" takes name, written glyph by glyph so that no byte of it acts as a
// control, and cut so that the message stays on its row.
void print_message(const char* text, int number, const char* name) {
  MessageParts parts = message_parts(text);
  con_print("%s", parts.before.c_str());
  if (parts.mark == 'd') con_print("%d", number);
  if (parts.mark == 's') {
    char shown[MESSAGE_COLUMNS + 1];
    fit_name(name, MESSAGE_COLUMNS - static_cast<int>(parts.before.size() + parts.after.size()), shown);
    con_glyphs(reinterpret_cast<const uint8_t*>(shown), static_cast<int>(std::strlen(shown)));
  }
  con_print("%s", parts.after.c_str());
}

}  // namespace

void fit_name(const char* name, int room, char out[MESSAGE_COLUMNS + 1]) {
  if (room > MESSAGE_COLUMNS) room = MESSAGE_COLUMNS;
  int length = static_cast<int>(std::strlen(name));
  if (length <= room) {
    std::memcpy(out, name, static_cast<size_t>(length) + 1);
    return;
  }
  int tail = room - static_cast<int>(sizeof ELLIPSIS - 1);
  if (tail < 0) tail = 0;
  std::memcpy(out, ELLIPSIS, sizeof ELLIPSIS - 1);
  std::memcpy(out + sizeof ELLIPSIS - 1, name + length - tail, static_cast<size_t>(tail) + 1);
}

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
    char shown[MESSAGE_COLUMNS + 1];
    fit_name(reason, MESSAGE_COLUMNS, shown);  // a long device path gives up its beginning
    con_glyphs(reinterpret_cast<const uint8_t*>(shown), static_cast<int>(std::strlen(shown)));
    con_goto(1, 20);
  }
  print_message(result_text(code), 0, name != nullptr ? name : "");
  con_attr(7);
  std_print("\nPress any key to continue...");
  beep();
  key_read();
}

void ScreenMessages::progress(ProgressCode code, int bank) { show_progress(code, bank); }

void ScreenMessages::outcome(ResultCode code, const char* reason) {
  told_.push_back({code, reason != nullptr ? reason : ""});
}

void ScreenMessages::show_told(Session& session) {
  if (told_.empty()) return;
  SessionMessageHold hold(session);
  std::vector<Told> told = std::move(told_);
  told_.clear();
  for (const Told& t : told) show_result(t.code, "", t.reason.c_str());
}
