// The two settings screens, their help bars, the footer, the banner and beep.
#pragma once

#include <cstdint>

#include "app/screens.h"
#include "settings/page_fields.h"

// Both pages at their first field.
void init_pages(Screens& screens);
void show_banner();
void draw_page_1(const Screens& screens, int column, int row);
void draw_page_2(const Screens& screens, int column, int row);
void draw_footer(const Screens& screens);
void help_main();
void help_entry();
void help_text();
void help_esid();
void beep();
