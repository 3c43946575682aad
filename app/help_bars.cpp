// The three-row help bars (rows 22 to 24, attribute 31) and the refusal tone.
#include "app/pages.h"
#include "platform/platform.h"

namespace {

constexpr int line_width = 80;

// The rows run top to bottom and are printed back to back, with no line break between them.
struct HelpBar {
  const char* rows[3];
};

constexpr const char* blank_line =
    "                                                                                ";
constexpr const char* confirm_line =
    "                    <Enter>-Confirm     <Esc>-Abort                             ";

// Each \x escape ends at the slash, which is no hex digit, and yields one character, so the third
// row looks six columns too long here yet holds 80.
constexpr HelpBar main_bar = {{
    "F1-Load Config      F2-Save Config      F3-Read Options     F4-Write Options    ",
    "F5-Put the pager into service mode      F6-End service mode F7-Change COM port  ",
    "\x1E/\x1F/PgUp/PgDn       <Space>-Edit/Change <Esc>-Abort         F8-Use Default      ",
}};

// The blank rows are still printed, to wipe the text another bar left there.
constexpr HelpBar entry_bar = {{blank_line, blank_line, confirm_line}};

constexpr HelpBar text_bar = {{
    "                                        F3-Clear            F4-Set Default      ",
    blank_line,
    confirm_line,
}};

constexpr HelpBar esid_bar = {{
    "F1-ESID Generation                                                              ",
    blank_line,
    "                                        <Esc>-Abort                             ",
}};

constexpr bool full_width(const HelpBar& bar) {
  for (const char* row : bar.rows) {
    int n = 0;
    while (row[n] != '\0') ++n;
    if (n != line_width) return false;
  }
  return true;
}
// A new bar belongs in this check: a row of 79 characters would let the next one start in column
// 80 of the same screen row.
static_assert(full_width(main_bar) && full_width(entry_bar) && full_width(text_bar) && full_width(esid_bar));

// Each row is exactly 80 characters, so the bar fills rows 22 to 24 and the
// cursor ends at (1, 25).
void show_bar(const HelpBar& bar) {
  con_goto(1, 22);
  con_attr(31);
  for (const char* row : bar.rows) con_print("%s", row);
  // Back to attribute 7, so that what is printed next does not take the bar's colours.
  con_attr(7);
}

}  // namespace

void help_main() { show_bar(main_bar); }
void help_entry() { show_bar(entry_bar); }
void help_text() { show_bar(text_bar); }
void help_esid() { show_bar(esid_bar); }

void beep() {
  // The tone sounds until it is switched off, so the delay sets its length and holds up the caller
  // for 50 ms.
  tone_on(1000);
  delay_ms(50);
  tone_off();
}
