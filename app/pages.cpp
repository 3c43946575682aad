// Placeholder until this piece is built.
#include "app/pages.h"

SettingsPage settings_pages[2];
void init_pages() {}
void show_banner() {}
void draw_page_1(int, int) {}
void draw_page_2(int, int) {}
void draw_footer() {}
void help_main() {}
void help_entry() {}
void help_text() {}
void help_esid() {}
void beep() {}
