// The key loop of the settings screens: its own keys run commands, every other
// key goes to the editor of the field under the cursor.
#include "app/main_loop.h"

#include <cstdint>

#include "app/file_commands.h"
#include "app/pages.h"
#include "editors/editors.h"
#include "operations/operations.h"
#include "platform/ports.h"
#include "platform/platform.h"
#include "settings/option_codec.h"
#include "settings/page_fields.h"
#include "settings/pager_settings.h"

namespace {

struct LoopState {
  Screens& screens;
  int page;
  OptionImage& image;  // the OptionImage of F3, F4 and F5
};

void redraw(const LoopState& loop) {
  const SettingsPage& p = loop.screens.pages[loop.page];
  p.draw(loop.screens, p.cursor_column, p.cursor_row);
}

void end_loop(LoopState&) {}

void load_file(LoopState& loop) {
  load_config(loop.screens.settings);
  redraw(loop);
}

void save_file(LoopState& loop) {
  save_config(loop.screens.settings);
  redraw(loop);
}

// The pager operations report their own progress and failures through the
// screens' observer; a failure's message and its key come once the operation
// has returned, then the page shows what the record holds.
void after_operation(LoopState& loop) {
  loop.screens.messages.show_told(loop.screens.session);
  redraw(loop);
}

void read_pager(LoopState& loop) {
  operation_read(loop.screens.session, loop.screens.settings, loop.image);
  after_operation(loop);
}

void write_pager(LoopState& loop) {
  operation_write(loop.screens.session, loop.screens.settings, loop.image);
  after_operation(loop);
}

void start_service(LoopState& loop) {
  operation_service_on(loop.screens.session, loop.screens.settings, loop.image);
  after_operation(loop);
}

void end_service(LoopState& loop) {
  operation_service_off(loop.screens.session);
  after_operation(loop);
}

void change_port(LoopState& loop) {
  Screens& screens = loop.screens;
  screens.port_digit = screens.port_digit == '2' ? '1' : '2';
  operation_select_port(screens.session, port_device(screens.port_digit));
  draw_footer(screens);
  const SettingsPage& p = screens.pages[loop.page];
  con_goto(p.cursor_column, p.cursor_row);
}

void restore_defaults(LoopState& loop) {
  use_defaults(loop.screens.settings);
  redraw(loop);
}

void move_field(LoopState& loop, int step) {
  SettingsPage& p = loop.screens.pages[loop.page];
  p.current_field = static_cast<int16_t>((p.current_field + step + p.field_count) % p.field_count);
  p.cursor_row = static_cast<int16_t>(field_row(p.current_field));
  con_goto(p.cursor_column, p.cursor_row);
}

void previous_field(LoopState& loop) { move_field(loop, -1); }
void next_field(LoopState& loop) { move_field(loop, 1); }

void other_page(LoopState& loop) {
  loop.page = 1 - loop.page;
  redraw(loop);
}

// Steps capcode A (field 0) or B (field 1) of page 0 from the keypad. The sum
// is taken modulo 2^32, as a 32-bit register would; outside the valid range
// the step is simply not taken, but the capcode is the current field all the
// same, and the cursor goes there with it.
void step_capcode(LoopState& loop, int field, int32_t step) {
  if (loop.page != 0) {
    beep();
    return;
  }
  SettingsPage& p = loop.screens.pages[0];
  p.current_field = static_cast<int16_t>(field);
  p.cursor_row = static_cast<int16_t>(field_row(field));
  const PageField& f = page_tables[0].fields[field];
  int32_t& capcode = loop.screens.settings.*f.number;
  auto stepped = static_cast<int32_t>(static_cast<uint32_t>(capcode) + static_cast<uint32_t>(step));
  if (step > 0 ? stepped > f.upper : stepped < f.lower) {
    con_goto(p.cursor_column, p.cursor_row);
    return;
  }
  capcode = stepped;
  show_number(p.cursor_row, p.cursor_column, stepped);
}

void pad_1(LoopState& loop) { step_capcode(loop, 0, 1); }
void pad_2(LoopState& loop) { step_capcode(loop, 0, -1); }
void pad_3(LoopState& loop) { step_capcode(loop, 0, 8); }
void pad_4(LoopState& loop) { step_capcode(loop, 1, 1); }
void pad_5(LoopState& loop) { step_capcode(loop, 1, -1); }
void pad_6(LoopState& loop) { step_capcode(loop, 1, 8); }

struct Command {
  KeyCode key;
  void (*action)(LoopState&);
};

constexpr Command commands[] = {
    {KEY_ESC, end_loop},          {KEY_F1, load_file},       {KEY_F2, save_file},
    {KEY_F3, read_pager},         {KEY_F4, write_pager},     {KEY_F5, start_service},
    {KEY_F6, end_service},        {KEY_F7, change_port},     {KEY_F8, restore_defaults},
    {KEY_UP, previous_field},     {KEY_PGUP, other_page},    {KEY_PAD_4, pad_4},
    {KEY_PAD_5, pad_5},           {KEY_PAD_6, pad_6},        {KEY_PAD_1, pad_1},
    {KEY_DOWN, next_field},       {KEY_PAD_2, pad_2},        {KEY_PGDN, other_page},
    {KEY_PAD_3, pad_3},
};

const Command* find_command(KeyCode key) {
  for (const Command& c : commands)
    if (c.key == key) return &c;
  return nullptr;
}

// A key for the field under the cursor; whatever its editor leaves waiting
// (the key itself, or one typed ahead meanwhile) costs one beep.
void field_key(const LoopState& loop) {
  const SettingsPage& p = loop.screens.pages[loop.page];
  dispatch_field(loop.screens, loop.page, p.cursor_column, p.cursor_row);
  if (key_peek() != 0) {
    key_read();
    beep();
  }
}

}  // namespace

void main_loop(Screens& screens) {
  OptionImage image{};
  LoopState loop = {screens, 0, image};
  KeyCode last_key = KEY_NONE;

  con_clear();
  con_cursor(1);
  redraw(loop);
  while (key_char(last_key) != 27) {
    key_esc_quits(true);
    last_key = key_peek();
    if (last_key == KEY_NONE) {
      key_idle();
      continue;
    }
    key_esc_quits(false);
    if (const Command* command = find_command(last_key)) {
      key_read();
      command->action(loop);
    } else {
      field_key(loop);
    }
  }
  con_cursor(2);
}
