// Placeholder until this piece is built.
#include "app/pages.h"

SettingsPage settings_pages[2];
void init_pages() {}
void show_banner() {}
void draw_page_1(int, int) {}
void draw_page_2(int, int) {}
void draw_footer() {}
