// The two settings screens and the footer, drawn whole from the settings record.
#include "app/pages.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "settings/page_fields.h"
#include "settings/pager_settings.h"

namespace {

constexpr const char footer_notice[] = "  (C) 1996 Varodyne Technology Limited. All rights reserved.  ";
static_assert(sizeof footer_notice - 1 == 62);
static_assert(footer_notice[0] == ' ' && footer_notice[61] == ' ');

constexpr const char title_row[] = "                                  Kestrelwave                                   ";
static_assert(sizeof title_row - 1 == 80);

// Clears the screen and writes both title rows; the field lines start at
// (1, FIRST_FIELD_ROW).
void draw_titles(const char* page_title) {
  con_attr(7);
  con_clear();
  con_attr(27);
  con_print("%s", title_row);
  con_print("%s", page_title);
  con_attr(7);
  con_goto(1, FIRST_FIELD_ROW);
}

// One field's row, ending in a new line so that the next lands below it. A
// name is its 16 bytes as they are, each shown as its glyph.
void field_line(const PageField& field, const PagerSettings& record) {
  if (field.kind == FieldKind::name) {
    std_print("%s[", field.label);
    std_glyphs(record.*field.text, NAME_LENGTH);
    std_print("]\n");
  } else {
    std_print("%s%s\n", field.label, field_value_text(field, record).c_str());
  }
}

void draw_page(const Screens& screens, int page, int column, int row) {
  const PageTable& table = page_tables[page];
  draw_titles(table.title);
  for (int i = 0; i < table.count; ++i) field_line(table.fields[i], screens.settings);
  help_main();
  draw_footer(screens);
  con_goto(column, row);
}

}  // namespace

void init_pages(Screens& screens) {
  screens.pages[0] = {FIRST_FIELD_ROW, FIELD_COLUMN, static_cast<int16_t>(page_tables[0].count), 0, draw_page_1};
  screens.pages[1] = {FIRST_FIELD_ROW, FIELD_COLUMN, static_cast<int16_t>(page_tables[1].count), 0, draw_page_2};
}

void draw_page_1(const Screens& screens, int column, int row) { draw_page(screens, 0, column, row); }

void draw_page_2(const Screens& screens, int column, int row) { draw_page(screens, 1, column, row); }

void draw_footer(const Screens& screens) {
  con_goto(1, 25);
  con_attr(62);
  con_print("%s", footer_notice);
  con_attr(12);
  con_print("    COM port %c", screens.port_digit);
  con_attr(7);
}
