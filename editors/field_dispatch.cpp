// Which field stands on which row of which page, the editor that serves it,
// its limits and what follows the edit.
#include <cstdint>

#include "app/pages.h"
#include "editors/editors.h"
#include "platform/platform.h"
#include "settings/pager_settings.h"

namespace {

enum class Editor { number, hex, protocol, choice, data_rate, esid, name };

enum class After {
  nothing,
  show_capcode,       // redisplay the capcode from the value stored
  show_capcode_c,     // the same, then capcode_d follows capcode_c
  copy_protocol_d,    // protocol_d follows protocol_c
  redraw_page,
};

struct FieldRoute {
  int row;
  Editor editor;
  int32_t PagerSettings::*number = nullptr;   // number
  int16_t PagerSettings::*code = nullptr;     // hex, protocol, choice, data_rate
  uint8_t (PagerSettings::*name)[17] = nullptr;
  const ChoiceList* list = nullptr;
  int count = 0;  // digits, or choices that Space steps through
  int32_t lower = 0;
  int32_t upper = 0;
  After after = After::nothing;
};

constexpr int32_t capcode_lowest = 8;
constexpr int32_t capcode_highest = 2097151;

const FieldRoute page_1_routes[] = {
    {.row = 4, .editor = Editor::number, .number = &PagerSettings::capcode_a, .count = 7,
     .lower = capcode_lowest, .upper = capcode_highest, .after = After::show_capcode},
    {.row = 5, .editor = Editor::number, .number = &PagerSettings::capcode_b, .count = 7,
     .lower = capcode_lowest, .upper = capcode_highest, .after = After::show_capcode},
    {.row = 6, .editor = Editor::number, .number = &PagerSettings::capcode_c, .count = 7,
     .lower = capcode_lowest, .upper = capcode_highest, .after = After::show_capcode_c},
    {.row = 7, .editor = Editor::protocol, .code = &PagerSettings::protocol_a, .list = &protocol_list, .count = 4},
    {.row = 8, .editor = Editor::protocol, .code = &PagerSettings::protocol_b, .list = &protocol_list, .count = 4},
    {.row = 9, .editor = Editor::protocol, .code = &PagerSettings::protocol_c, .list = &protocol_list, .count = 4,
     .after = After::copy_protocol_d},
    {.row = 10, .editor = Editor::data_rate, .code = &PagerSettings::data_rate, .list = &data_rate_list, .count = 2},
    {.row = 11, .editor = Editor::choice, .code = &PagerSettings::news_reception, .list = &disable_enable_list,
     .count = 2},
    {.row = 12, .editor = Editor::choice, .code = &PagerSettings::unread_reminder, .list = &disable_enable_list,
     .count = 2},
    {.row = 13, .editor = Editor::esid, .after = After::redraw_page},
    {.row = 14, .editor = Editor::hex, .code = &PagerSettings::security_command, .count = 2, .lower = 0x01,
     .upper = 0x7E},
};

const FieldRoute page_2_routes[] = {
    {.row = 4, .editor = Editor::name, .name = &PagerSettings::customer_name, .count = NAME_LENGTH,
     .after = After::redraw_page},
    {.row = 5, .editor = Editor::name, .name = &PagerSettings::user_name, .count = NAME_LENGTH,
     .after = After::redraw_page},
    {.row = 6, .editor = Editor::choice, .code = &PagerSettings::data_polarity, .list = &data_polarity_list,
     .count = 2},
    {.row = 7, .editor = Editor::choice, .code = &PagerSettings::news_bank_mode, .list = &news_bank_list,
     .count = 2},
    {.row = 8, .editor = Editor::choice, .code = &PagerSettings::news_error_mode, .list = &news_error_list,
     .count = 2},
    {.row = 9, .editor = Editor::choice, .code = &PagerSettings::key_beep, .list = &disable_enable_list, .count = 2},
    {.row = 10, .editor = Editor::choice, .code = &PagerSettings::in_range_timeout, .list = &in_range_list,
     .count = 7},
    {.row = 11, .editor = Editor::choice, .code = &PagerSettings::reminder_timer, .list = &reminder_timer_list,
     .count = 4},
    {.row = 12, .editor = Editor::choice, .code = &PagerSettings::scroll_delay, .list = &scroll_delay_list,
     .count = 4},
    {.row = 13, .editor = Editor::choice, .code = &PagerSettings::alert_duration, .list = &alert_duration_list,
     .count = 4},
};

struct RouteTable {
  const FieldRoute* routes;
  int size;
};

const RouteTable page_routes[2] = {
    {page_1_routes, sizeof page_1_routes / sizeof page_1_routes[0]},
    {page_2_routes, sizeof page_2_routes / sizeof page_2_routes[0]},
};

const FieldRoute* find_route(int page, int row) {
  if (page < 0 || page > 1) return nullptr;
  const RouteTable& table = page_routes[page];
  for (int i = 0; i < table.size; ++i)
    if (table.routes[i].row == row) return &table.routes[i];
  return nullptr;
}

void run_editor(const FieldRoute& r, int column) {
  PagerSettings& s = settings;
  switch (r.editor) {
    case Editor::number: edit_number(r.row, column, r.count, s.*r.number, r.lower, r.upper); break;
    case Editor::hex: edit_hex(r.row, column, r.count, s.*r.code, r.lower, r.upper); break;
    case Editor::protocol: cycle_protocol(r.row, column, s.*r.code, *r.list, r.count); break;
    case Editor::choice: cycle_choice(r.row, column, s.*r.code, *r.list, r.count); break;
    case Editor::data_rate:
      // A pager whose rate is fixed keeps it: every key is taken silently.
      if (s.rate_fixed != 0)
        key_read();
      else
        cycle_choice(r.row, column, s.*r.code, *r.list, r.count);
      break;
    case Editor::esid: esid_screen(r.row, column); break;
    case Editor::name: edit_text(r.row, column, r.count, s.*r.name); break;
  }
}

}  // namespace

void dispatch_field(int page, int column, int row) {
  const FieldRoute* route = find_route(page, row);
  if (route == nullptr) {
    key_read();
    beep();
    return;
  }
  run_editor(*route, column);

  PagerSettings& s = settings;
  switch (route->after) {
    case After::nothing: break;
    case After::show_capcode: show_number(row, column, s.*route->number); break;
    case After::show_capcode_c:
      show_number(row, column, s.capcode_c);
      s.capcode_d = s.capcode_c;
      break;
    case After::copy_protocol_d: s.protocol_d = s.protocol_c; break;
    case After::redraw_page: {
      const SettingsPage& p = settings_pages[page];
      p.draw(p.cursor_column, row);
      break;
    }
  }
}
