// The two settings screens and the footer, drawn whole from the settings record.
#include "app/pages.h"

#include <cstdint>
#include <cstring>

#include "link/link_state.h"
#include "platform/platform.h"
#include "settings/pager_settings.h"

SettingsPage settings_pages[2];

namespace {

constexpr const char footer_notice[] = "  (C) 1996 Varodyne Technology Limited. All rights reserved.  ";
static_assert(sizeof footer_notice - 1 == 62);
static_assert(footer_notice[0] == ' ' && footer_notice[61] == ' ');

constexpr const char title_row[] = "                                  Kestrelwave                                   ";
constexpr const char page_1_title[] = "                               Pager Settings (1)                               ";
constexpr const char page_2_title[] = "                               Pager Settings (2)                               ";
static_assert(sizeof title_row - 1 == 80 && sizeof page_1_title - 1 == 80 && sizeof page_2_title - 1 == 80);

// Clears the screen and writes both title rows; the field lines start at (1, 4).
void draw_titles(const char* page_title) {
  con_attr(7);
  con_clear();
  con_attr(27);
  con_print("%s", title_row);
  con_print("%s", page_title);
  con_attr(7);
  con_goto(1, 4);
}

void finish_page(int column, int row) {
  help_main();
  draw_footer();
  con_goto(column, row);
}

// A capcode as seven digits and its frame.
void capcode_line(const char* label, int32_t value) {
  std_print("%s%07ld (%d)\n", label, static_cast<long>(value), static_cast<int>(value % 8));
}

void choice_line(const char* label, const ChoiceList& list, int value) {
  std_print("%s%s\n", label, choice_text(list, value));
}

// A name as exactly its 16 bytes, each shown as its glyph.
void name_line(const char* label, const uint8_t* name) {
  std_print("%s[", label);
  std_glyphs(name, NAME_LENGTH);
  std_print("]\n");
}

}  // namespace

void init_pages() {
  settings_pages[0] = {4, 54, 11, 0, draw_page_1};
  settings_pages[1] = {4, 54, 10, 0, draw_page_2};
}

void draw_page_1(int column, int row) {
  const PagerSettings& s = settings;
  draw_titles(page_1_title);
  capcode_line("A. Capcode (A)                        (8-2,097,151) : ", s.capcode_a);
  capcode_line("B. Capcode (B)                        (8-2,097,151) : ", s.capcode_b);
  capcode_line("C. Capcode (C)                        (8-2,097,151) : ", s.capcode_c);
  choice_line("D. Capcode (A) reception protocol                   : ", protocol_list, s.protocol_a);
  choice_line("E. Capcode (B) reception protocol                   : ", protocol_list, s.protocol_b);
  choice_line("F. Capcode (C) reception protocol                   : ", protocol_list, s.protocol_c);
  choice_line("G. Transmission data rate selection                 : ", data_rate_list, s.data_rate);
  choice_line("H. News reception                                   : ", disable_enable_list, s.news_reception);
  choice_line("I. Unread message reminder                          : ", disable_enable_list, s.unread_reminder);
  std_print("J. Electronic Security ID                           : %07ld\n", static_cast<long>(s.esid));
  std_print("K. Security command selection                       : %02X (Hex)\n",
            static_cast<unsigned>(static_cast<uint16_t>(s.security_command)));
  finish_page(column, row);
}

void draw_page_2(int column, int row) {
  const PagerSettings& s = settings;
  draw_titles(page_2_title);
  name_line("A. Customer name                                    : ", s.customer_name);
  name_line("B. User name                                        : ", s.user_name);
  choice_line("C. Data polarity                                    : ", data_polarity_list, s.data_polarity);
  choice_line("D. News bank memory organization                    : ", news_bank_list, s.news_bank_mode);
  choice_line("E. Error in news                                    : ", news_error_list, s.news_error_mode);
  choice_line("F. Key beeping                                      : ", disable_enable_list, s.key_beep);
  choice_line("G. Time-out for in-range indication                 : ", in_range_list, s.in_range_timeout);
  choice_line("H. Unread message reminder timer                    : ", reminder_timer_list, s.reminder_timer);
  choice_line("I. Page scroll delay                                : ", scroll_delay_list, s.scroll_delay);
  choice_line("J. Alert tone duration                              : ", alert_duration_list, s.alert_duration);
  finish_page(column, row);
}

void draw_footer() {
  con_goto(1, 25);
  con_attr(62);
  con_print("%s", footer_notice);
  con_attr(12);
  con_print("    COM port %c", port_digit);
  con_attr(7);
}
