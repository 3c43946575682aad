// The editor that serves the field under the cursor, with the limits of the
// field's table row, and what follows the edit.
#include <cstdint>

#include "app/pages.h"
#include "editors/editors.h"
#include "platform/platform.h"
#include "settings/page_fields.h"
#include "settings/pager_settings.h"

namespace {

void run_editor(Screens& screens, const PageField& f, int row, int column) {
  PagerSettings& s = screens.settings;
  switch (f.kind) {
    case FieldKind::capcode: edit_number(row, column, f.count, s.*f.number, f.lower, f.upper); break;
    case FieldKind::hex: edit_hex(row, column, f.count, s.*f.code, f.lower, f.upper); break;
    case FieldKind::protocol: cycle_protocol(row, column, s.*f.code, *f.list, f.count); break;
    case FieldKind::choice: cycle_choice(row, column, s.*f.code, *f.list, f.count); break;
    case FieldKind::data_rate:
      // A pager whose rate is fixed keeps it: every key is taken silently.
      if (s.rate_fixed != 0)
        key_read();
      else
        cycle_choice(row, column, s.*f.code, *f.list, f.count);
      break;
    case FieldKind::esid: esid_screen(screens, row, column); break;
    case FieldKind::name: edit_text(row, column, f.count, s.*f.text, s); break;
  }
}

}  // namespace

void dispatch_field(Screens& screens, int page, int column, int row) {
  const PageField* field = field_at_row(page, row);
  if (field == nullptr) {
    key_read();
    beep();
    return;
  }
  run_editor(screens, *field, row, column);

  PagerSettings& s = screens.settings;
  // A capcode is shown again from the value now stored, whatever the editor did.
  if (field->kind == FieldKind::capcode) show_number(row, column, s.*field->number);
  copy_after_edit(s, *field);
  if (field->after == AfterEdit::redraw_page) {
    const SettingsPage& p = screens.pages[page];
    p.draw(screens, p.cursor_column, row);
  }
}
