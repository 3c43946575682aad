/*
 * Turns settings fields into text and back. For assignments, each name is looked up among the page
 * fields, a bare data rate gets its unit, and the value goes to apply_field_value; the first
 * refusal ends the loop.
 */
#include "operations/field_text.h"

#include "platform/cp437.h"

namespace {

// Asked only after find_page_field found nothing, to tell a record field without an editor from an
// unknown name.
bool is_record_field(std::string_view name) {
  for (int i = 0; i < settings_layout_count; ++i)
    if (name == settings_layout[i].name) return true;
  return false;
}

// A data rate may be given as its number alone (data_rate=1200), as a
// technician writes it; the choice's text carries the unit.
std::string rate_as_choice(const PageField& field, const std::string& value) {
  std::string_view number = trim_right(value);
  // "1200" becomes "1200 bps"; "12" and "1200 bps" pass unchanged, for the editor's rule to judge.
  if (field.kind != FieldKind::data_rate || number.size() < 3 ||
      number.find_first_not_of("0123456789") != std::string_view::npos)
    return value;
  return std::string(number) + " bps";
}

}  // namespace

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string view_value(const PageField& field, const PagerSettings& record) {
  std::string text = field_value_text(field, record);
  // trim_right returns a view into text, so a new string is built before text is replaced.
  if (field.kind == FieldKind::choice || field.kind == FieldKind::protocol || field.kind == FieldKind::data_rate)
    text = std::string(trim_right(text));
  return cp437_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string assignment_error(PagerSettings& record, const std::vector<std::string>& assignments) {
  for (const std::string& a : assignments) {
    size_t equals = a.find('=');
    // Only the first '=' splits, so a value may itself contain one: "user_name=A=B" gives "A=B".
    std::string name = a.substr(0, equals), value = a.substr(equals + 1);
    const PageField* field = find_page_field(name);
    if (!field)
      return is_record_field(name) ? "field '" + name + "' is not one the screens edit (kpap --list-fields names them)"
                                   : "unknown field '" + name + "' (kpap --list-fields names the fields)";
    FieldEdit edit = apply_field_value(record, *field, rate_as_choice(*field, value));
    if (!edit.accepted) return name + ": '" + value + "' refused: " + edit.rule;
  }
  return "";
}
