/*
 * Turns result and progress codes into texts and paints them on rows 19 to 21 of the screen. Both
 * kinds of message first blank that area, then print the table's text on row 20 and a prompt on
 * row 21. A progress message returns at once so the exchange can go on, while a result beeps and
 * holds the program until a key is read.
 */
#include "link/messages.h"

#include <cstdint>
#include <cstring>

#include "app/pages.h"
#include "link/link.h"
#include "platform/platform.h"

namespace {

struct CodeText {
  int code;
  const char* text;
};

// Each text may hold one placeholder, %d or %s, as print_message fills in only the first.
constexpr CodeText result_texts[] = {
    {RESULT_OK, "The pager replies 'OK'. No error found."},
    {RESULT_SYN_TIMEOUT, "Time out on receiving SYN word!"},
    {RESULT_CTRL_B, "Ctrl-B pressed, function terminated !"},
    {RESULT_SYN_ERROR, "Error in receiving SYN word!"},
    {RESULT_DATA_TIMEOUT, "Time out on receiving data!"},
    {RESULT_NOT_IN_SERVICE, "The pager is not in service mode. Please put it into service mode and retry!"},
    {RESULT_ENTER_FAILED, "The pager failed to enter test mode!"},
    {RESULT_ACK_ERROR, "Error in receiving ACK/NAK!"},
    {RESULT_FUNCTION_FAILED, "Function test failed!"},
    {RESULT_ETB_ERROR, "Error in receiving ETB!"},
    {RESULT_ETB_TIMEOUT, "Time out on receiving ETB!"},
    {RESULT_READ_ERROR, "Error in reading options!"},
    {RESULT_NAK_TIMEOUT, "Time out on receiving NAK, lost communication from device!"},
    {RESULT_NAK_ERROR, "Error in receiving NAK!"},
    {RESULT_CANNOT_OPEN, "Cannot open file: %s!"},
    {RESULT_ACK_TIMEOUT, "Time out of receiving ACK!"},
    {RESULT_PAGER_REFUSED, "8031 cannot receive data from PC!"},
    {RESULT_ACK_NAK_TIMEOUT, "Time out on receiving ACK / NAK!"},
    {RESULT_WRITE_ERROR, "Error in writing options!"},
    {RESULT_VERIFY_ERROR, "Data verification error!"},
    {RESULT_FRAME_MISMATCH, "Frame values of all addresses must be the same!"},
    {RESULT_SERIAL_ERROR, "Error in serial communication!"},
    {RESULT_CANNOT_CREATE, "Cannot create file, %s. The disk might be full or write-protected!"},
    {RESULT_INCOMPATIBLE, "The config file, %s, is not compatible with this address programmer!"},
};

constexpr const char* unknown_result = "Unknown error.";

constexpr CodeText progress_texts[] = {
    {PROGRESS_CONTACTING, "Contacting pager. Please wait."},
    {PROGRESS_WRITING_BANK, "Writing options: Bank %d"},
    {PROGRESS_RESETTING, "Resetting pager to operation mode..."},
    {PROGRESS_ENTERING, "Putting pager into service mode..."},
    {PROGRESS_READING_BANK, "Reading options: Bank %d"},
    {PROGRESS_GENERATING_ESID, "Generating ESID. Please wait."},
};

constexpr int message_width = 76;

// Rows 19 to 21, columns 1 to 76, become blanks; the cells keep their attributes.
void clear_message_area() {
  con_attr(15);
  con_goto(1, 19);
  // Three lines of 76 blanks cover rows 19 to 21; the cursor then returns to row 20, leaving row
  // 19 free for a reason.
  for (int i = 0; i < 3; ++i) std_print("%*s\n", message_width, "");
  con_goto(1, 20);
}

// Prints a table text in the current attribute. A "%d" in it takes number; a
// "%s" takes name, written glyph by glyph so that no byte of it acts as a control.
void print_message(const char* text, int number, const char* name) {
  // "Reading options: Bank %d" with number 3 is printed in three parts: the text before the mark,
  // 3, and the empty rest. A '%' must have a character after it, since mark + 2 steps over both.
  const char* mark = std::strchr(text, '%');
  if (mark == nullptr) {
    con_print("%s", text);
    return;
  }
  con_print("%.*s", static_cast<int>(mark - text), text);
  if (mark[1] == 'd') con_print("%d", number);
  // name must not be null here; the callers pass an empty string instead.
  if (mark[1] == 's') con_glyphs(reinterpret_cast<const uint8_t*>(name), static_cast<int>(std::strlen(name)));
  con_print("%s", mark + 2);
}

}  // namespace

const char* result_text(int code) {
  for (const CodeText& entry : result_texts)
    if (entry.code == code) return entry.text;
  return unknown_result;
}

void show_progress(int code, int bank) {
  clear_message_area();
  // A code without an entry leaves row 20 blank, but the prompt below still appears.
  for (const CodeText& entry : progress_texts)
    if (entry.code == code) print_message(entry.text, bank, "");
  con_attr(7);
  // The leading newline takes the prompt from row 20 to row 21, so a message must fit on one row.
  std_print("\n<Press Ctrl-B to break.>");
}

void show_result(int code, const char* name) {
  // The port itself failed: name the device and the reason above the message.
  bool port_fault = code == RESULT_SERIAL_ERROR && serial_fault[0] != '\0';
  show_result_with_reason(code, name, port_fault ? serial_fault : nullptr);
}

void show_result_with_reason(int code, const char* name, const char* reason) {
  // Clearing has to come first, as it would wipe a reason already written on row 19.
  clear_message_area();
  if (reason != nullptr && reason[0] != '\0') {
    con_goto(1, 19);
    // A reason is cut to the width that clearing covers: of 90 bytes the first 76 are shown, so
    // nothing is left behind when the area is next blanked.
    size_t length = std::strlen(reason);
    con_glyphs(reinterpret_cast<const uint8_t*>(reason),
               static_cast<int>(length < message_width ? length : message_width));
    // Writing the reason moved the cursor, so it is put back where clear_message_area had left it.
    con_goto(1, 20);
  }
  print_message(result_text(code), 0, name != nullptr ? name : "");
  con_attr(7);
  std_print("\nPress any key to continue...");
  beep();
  // The key only ends the wait; its value is dropped.
  key_read();
}
