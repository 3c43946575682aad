// The two settings screens, their help bars, the footer, the banner and beep.
#pragma once

#include <cstdint>

#include "settings/page_fields.h"

struct SettingsPage {
  int16_t cursor_row;
  int16_t cursor_column;
  int16_t field_count;
  int16_t current_field;
  void (*draw)(int column, int row);
};

extern SettingsPage settings_pages[PAGE_COUNT];

void init_pages();
void show_banner();
void draw_page_1(int column, int row);
void draw_page_2(int column, int row);
void draw_footer();
void help_main();
void help_entry();
void help_text();
void help_esid();
void beep();
