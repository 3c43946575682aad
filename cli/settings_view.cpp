/*
 * Formats a settings record as aligned text or as JSON, and lists where two records differ. The
 * page tables drive both formats and the comparison; with all set, a second pass over
 * settings_layout adds the raw record, read by offset and size through record_field, integer_of
 * and bytes_of. The JSON is built in two steps: view_json_members and json_result give finished
 * members without commas, and json_object joins them. view_diff_text prints the fields that
 * view_differences picked.
 */
#include "cli/settings_view.h"

#include <cstdio>
#include <cstring>

#include "cli/encoding.h"
#include "operations/field_text.h"

namespace {

constexpr size_t LABEL_COLUMNS = 40;
constexpr size_t VALUE_COLUMNS = 20;

// Text that fills its column or overruns it still gets one space, so neighbouring values never run
// together.
std::string padded(const std::string& text, size_t columns) {
  size_t n = text_columns(text);
  return n >= columns ? text + " " : text + std::string(columns - n, ' ');
}

// Only the name is quoted here; value must already be JSON.
std::string member(const std::string& name, const std::string& value) { return "  " + json_string(name) + ": " + value; }

// The members of the record's own fields, in the order of the stored layout.
struct RecordField {
  const SettingsField* layout;
  bool bytes;  // shown byte by byte; else an integer
};

RecordField record_field(int i) {
  const SettingsField& f = settings_layout[i];
  // Size decides the form: 1, 2 and 4 bytes are integers, the rest is bytes. esid_bytes is
  // excepted by name, since at 2 or 4 bytes it would pass for a number.
  bool integer = (f.size == 2 || f.size == 4) && std::strcmp(f.name, "esid_bytes") != 0;
  return {&f, !integer && f.size != 1};
}

// Only for sizes 1, 2 and 4; any other would be read as four bytes. One byte is unsigned, the
// wider ones signed: FF gives 255, FF FF gives -1. memcpy avoids reading through a misaligned or
// wrongly typed pointer.
int64_t integer_of(const PagerSettings& record, const SettingsField& f) {
  const auto* base = reinterpret_cast<const uint8_t*>(&record) + f.member;
  if (f.size == 1) return *base;
  if (f.size == 2) {
    int16_t v;
    std::memcpy(&v, base, 2);
    return v;
  }
  int32_t v;
  std::memcpy(&v, base, 4);
  return v;
}

const uint8_t* bytes_of(const PagerSettings& record, const SettingsField& f) {
  return reinterpret_cast<const uint8_t*>(&record) + f.member;
}

std::string hex_bytes(const uint8_t* bytes, int count) {
  std::string out;
  // Room for a space, two digits and the closing null.
  char two[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
    out += two;
  }
  return out;
}

// Compared as stored, not as shown: two values outside a list both show its error entry.
bool same_value(const PageField& f, const PagerSettings& a, const PagerSettings& b) {
  // Of the three member pointers the first that is set tells where the value lies; text is used
  // without a test, so a field with neither number nor code must have it.
  if (f.number) return a.*f.number == b.*f.number;
  if (f.code) return a.*f.code == b.*f.code;
  return std::memcmp(a.*f.text, b.*f.text, NAME_LENGTH) == 0;
}

}  // namespace

std::string view_text(const PagerSettings& record, bool all) {
  std::string out;
  for (int page = 0; page < PAGE_COUNT; ++page) {
    const PageTable& table = page_tables[page];
    std::string_view title = table.title;
    while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
    // A blank line goes before each page but the first.
    out += std::string(page ? "\n" : "") + std::string(trim_right(title)) + "\n";
    for (int i = 0; i < table.count; ++i) {
      const PageField& f = table.fields[i];
      out += "  " + padded(field_label(f), LABEL_COLUMNS) + padded(view_value(f, record), VALUE_COLUMNS) + f.name + "\n";
    }
  }
  if (all) {
    out += "\nRecord (every field, read-only)\n";
    for (int i = 0; i < settings_layout_count; ++i) {
      RecordField r = record_field(i);
      const SettingsField& f = *r.layout;
      std::string value;
      if (!r.bytes)
        value = std::to_string(integer_of(record, f));
      else if (std::strcmp(f.name, "opt_block") == 0 || std::strcmp(f.name, "esid_bytes") == 0)
        value = hex_bytes(bytes_of(record, f), f.size);
      else  // a text: its glyphs in brackets, and its bytes
        value = "[" + glyph_text(bytes_of(record, f), static_cast<size_t>(f.size)) + "]  " + hex_bytes(bytes_of(record, f), f.size);
      out += "  " + padded(f.name, 18) + value + "\n";
    }
  }
  return out;
}

std::vector<std::string> view_json_members(const PagerSettings& record, bool all) {
  std::vector<std::string> members;
  for (const PageTable& table : page_tables)
    for (int i = 0; i < table.count; ++i) {
      const PageField& f = table.fields[i];
      // The kind decides which member pointer may be followed: number for capcodes and the ESID,
      // code for hex and lists, text for names.
      switch (f.kind) {
        case FieldKind::capcode:
        case FieldKind::esid:
          members.push_back(member(f.name, std::to_string(record.*f.number)));
          break;
        case FieldKind::hex:
          members.push_back(member(f.name, std::to_string(record.*f.code)));
          break;
        case FieldKind::protocol:
        case FieldKind::choice:
        case FieldKind::data_rate: {
          // The index goes out beside the text because two indexes outside the list can share one
          // text.
          int index = record.*f.code;
          std::string text(trim_right(choice_text(*f.list, index)));
          members.push_back(member(f.name, "{\"index\": " + std::to_string(index) + ", \"text\": " + json_string(text) + "}"));
          break;
        }
        case FieldKind::name:
          members.push_back(member(f.name, json_pc_bytes(record.*f.text, NAME_LENGTH)));
          break;
      }
    }
  if (all) {
    // The record is an object inside a member: its own members are indented by four, its closing
    // brace by two to line up with "record".
    std::string object = "{";
    for (int i = 0; i < settings_layout_count; ++i) {
      RecordField r = record_field(i);
      const SettingsField& f = *r.layout;
      std::string value = r.bytes ? json_pc_bytes(bytes_of(record, f), static_cast<size_t>(f.size))
                                  : std::to_string(integer_of(record, f));
      object += std::string(i ? ",\n    " : "\n    ") + json_string(f.name) + ": " + value;
    }
    members.push_back(member("record", object + "\n  }"));
  }
  return members;
}

std::string json_object(const std::vector<std::string>& members) {
  std::string out = "{\n";
  // The last member gets no comma, as JSON demands; no members at all give "{", a line end and
  // "}".
  for (size_t i = 0; i < members.size(); ++i) out += members[i] + (i + 1 < members.size() ? ",\n" : "\n");
  return out + "}\n";
}

// The pointers lead into the page tables, not into a or b, and keep the order of the screens.
std::vector<const PageField*> view_differences(const PagerSettings& a, const PagerSettings& b, bool esid) {
  std::vector<const PageField*> fields;
  for (const PageTable& table : page_tables)
    for (int i = 0; i < table.count; ++i) {
      const PageField& f = table.fields[i];
      if (f.kind == FieldKind::esid && !esid) continue;
      if (!same_value(f, a, b)) fields.push_back(&f);
    }
  return fields;
}

std::string view_diff_text(const PagerSettings& a, const PagerSettings& b, const std::vector<const PageField*>& fields) {
  std::string out;
  for (const PageField* f : fields) {
    std::string from = view_value(*f, a), to = view_value(*f, b);
    // For example, codes 90 and 91 that both show X print as "X (90) -> X (91)".
    if (from == to && f->code) {  // both outside the list: the stored numbers tell them apart
      from += " (" + std::to_string(a.*f->code) + ")";
      to += " (" + std::to_string(b.*f->code) + ")";
    }
    out += std::string(f->name) + ": " + from + " -> " + to + "\n";
  }
  return out;
}

std::string json_result(int code, const std::string& text) {
  return "  \"result\": {\"code\": " + std::to_string(code) + ", \"text\": " + json_string(text) + "}";
}
