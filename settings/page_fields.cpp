/*
 * Describes the two settings pages as constant tables of fields and finds, shows, checks and
 * changes a field through its descriptor. A descriptor points to a member of PagerSettings, and
 * its kind decides whether the number, code or text pointer is used, so the caller supplies the
 * record and no state is kept here. Typed text goes through apply_field_value to the setter for
 * its kind, which either writes the record or leaves it alone and returns the rule that was
 * broken. After an accepted edit, copy_after_edit carries the C values over to D.
 */
#include "settings/page_fields.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The colon stands at index 52 and one blank follows it; field_label relies on this, and the
// static_asserts below check it for both tables.
constexpr int LABEL_WIDTH = 54;
constexpr int CAPCODE_DIGITS = 7;
constexpr int SECURITY_DIGITS = 2;
constexpr int32_t SECURITY_LOWEST = 0x01;
constexpr int32_t SECURITY_HIGHEST = 0x7E;
// Index of the "Error" text that sits in the middle of protocol_list, between the numeric entries
// 0 and 1 and the alphanumeric entry 3. It lies below the field's count of 4, so choice_reachable
// has to exclude it by this number.
constexpr int PROTOCOL_ERROR_ENTRY = 2;

using S = PagerSettings;

// For a capcode, count is the largest number of digits typed, while lower and upper bound the
// value itself.
constexpr PageField capcode(const char* label, const char* name, int32_t S::*field,
                            AfterEdit after = AfterEdit::nothing) {
  return {.label = label, .name = name, .kind = FieldKind::capcode, .number = field, .count = CAPCODE_DIGITS,
          .lower = CAPCODE_LOWEST, .upper = CAPCODE_HIGHEST, .after = after};
}

// The count is how many leading entries may be chosen, which is less than the list's own size:
// data_rate_list has 4 entries but only 0 and 1 can be typed. The list is kept by address, so it
// must be an object that outlives the table.
constexpr PageField choice(const char* label, const char* name, int16_t S::*field, const ChoiceList& list,
                           int count, FieldKind kind = FieldKind::choice, AfterEdit after = AfterEdit::nothing) {
  return {.label = label, .name = name, .kind = kind, .code = field, .list = &list, .count = count, .after = after};
}

// The array type ties the field to 16 characters and a closing zero byte; count is the 16 without
// that byte.
constexpr PageField name_field(const char* label, const char* name, uint8_t (S::*field)[17]) {
  return {.label = label, .name = name, .kind = FieldKind::name, .text = field, .count = NAME_LENGTH,
          .after = AfterEdit::redraw_page};
}

// The order here is the order on the screen, since field_at_row turns a row straight into an
// index. The letter in a label must therefore follow the position, and a moved field needs a new
// letter.
constexpr PageField page_1_fields[] = {
    capcode("A. Capcode (A)                        (8-2,097,151) : ", "capcode_a", &S::capcode_a),
    capcode("B. Capcode (B)                        (8-2,097,151) : ", "capcode_b", &S::capcode_b),
    capcode("C. Capcode (C)                        (8-2,097,151) : ", "capcode_c", &S::capcode_c,
            AfterEdit::copy_capcode_d),
    choice("D. Capcode (A) reception protocol                   : ", "protocol_a", &S::protocol_a, protocol_list,
           4, FieldKind::protocol),
    choice("E. Capcode (B) reception protocol                   : ", "protocol_b", &S::protocol_b, protocol_list,
           4, FieldKind::protocol),
    choice("F. Capcode (C) reception protocol                   : ", "protocol_c", &S::protocol_c, protocol_list,
           4, FieldKind::protocol, AfterEdit::copy_protocol_d),
    choice("G. Transmission data rate selection                 : ", "data_rate", &S::data_rate, data_rate_list, 2,
           FieldKind::data_rate),
    choice("H. News reception                                   : ", "news_reception", &S::news_reception,
           disable_enable_list, 2),
    choice("I. Unread message reminder                          : ", "unread_reminder", &S::unread_reminder,
           disable_enable_list, 2),
    {.label = "J. Electronic Security ID                           : ", .name = "esid", .kind = FieldKind::esid,
     .number = &S::esid, .after = AfterEdit::redraw_page},
    {.label = "K. Security command selection                       : ", .name = "security_command",
     .kind = FieldKind::hex, .code = &S::security_command, .count = SECURITY_DIGITS, .lower = SECURITY_LOWEST,
     .upper = SECURITY_HIGHEST},
};

constexpr PageField page_2_fields[] = {
    name_field("A. Customer name                                    : ", "customer_name", &S::customer_name),
    name_field("B. User name                                        : ", "user_name", &S::user_name),
    choice("C. Data polarity                                    : ", "data_polarity", &S::data_polarity,
           data_polarity_list, 2),
    choice("D. News bank memory organization                    : ", "news_bank_mode", &S::news_bank_mode,
           news_bank_list, 2),
    choice("E. Error in news                                    : ", "news_error_mode", &S::news_error_mode,
           news_error_list, 2),
    choice("F. Key beeping                                      : ", "key_beep", &S::key_beep, disable_enable_list,
           2),
    choice("G. Time-out for in-range indication                 : ", "in_range_timeout", &S::in_range_timeout,
           in_range_list, 7),
    choice("H. Unread message reminder timer                    : ", "reminder_timer", &S::reminder_timer,
           reminder_timer_list, 4),
    choice("I. Page scroll delay                                : ", "scroll_delay", &S::scroll_delay,
           scroll_delay_list, 4),
    choice("J. Alert tone duration                              : ", "alert_duration", &S::alert_duration,
           alert_duration_list, 4),
};

template <size_t N>
constexpr int count_of(const PageField (&)[N]) {
  return static_cast<int>(N);
}

// Runs at compile time, so a label of the wrong length or with a misplaced colon stops the build
// instead of shifting a value on the screen.
constexpr bool labels_fit(const PageField* fields, int count) {
  for (int i = 0; i < count; ++i) {
    int length = 0;
    while (fields[i].label[length] != '\0') ++length;
    if (length != LABEL_WIDTH || fields[i].label[LABEL_WIDTH - 2] != ':') return false;
  }
  return true;
}
static_assert(labels_fit(page_1_fields, count_of(page_1_fields)));
static_assert(labels_fit(page_2_fields, count_of(page_2_fields)));

// ---- Reading a typed value ------------------------------------------------------

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Changes A to Z alone and does not depend on the locale; a byte above 127 passes through as it
// is, which the standard tolower does not promise for a negative char.
char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
  // Equal lengths are needed before the loop, which indexes both texts by the size of the first.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_case(a[i]) != lower_case(b[i])) return false;
  return true;
}

// Drops a suffix the screen shows after a value, with the blanks before it.
std::string_view without_suffix(std::string_view s, std::string_view suffix) {
  // The suffix matches in either case and with or without blanks before it: "12 (Hex)" and
  // "12(hex)" both leave "12". Text without the suffix comes back unchanged.
  if (s.size() < suffix.size() || !same_text(s.substr(s.size() - suffix.size()), suffix)) return s;
  return trim(s.substr(0, s.size() - suffix.size()));
}

std::string capcode_rule(const PageField& f) {
  return "a capcode is 1 to " + std::to_string(f.count) + " decimal digits, " + grouped_number(f.lower) + " to " +
         grouped_number(f.upper);
}

std::string hex_rule(const PageField& f) {
  char lower[16];
  char upper[16];
  // Both limits are written with two digits, as hex_text shows them, so the rule for the security
  // command reads "1 to 2 hexadecimal digits, 01 to 7E".
  std::snprintf(lower, sizeof lower, "%02X", static_cast<unsigned>(f.lower));
  std::snprintf(upper, sizeof upper, "%02X", static_cast<unsigned>(f.upper));
  return "1 to " + std::to_string(f.count) + " hexadecimal digits, " + lower + " to " + upper;
}

std::string choice_rule(const PageField& f) {
  std::string rule = "one of";
  const char* separator = " ";
  for (int i = 0; i < f.count; ++i) {
    // Keeps the rule in step with what set_choice accepts: for a protocol it lists 0, 1 and 3 and
    // leaves out the error entry 2.
    if (!choice_reachable(f, i)) continue;
    rule += separator + std::to_string(i) + " (" + std::string(trim(f.list->texts[i])) + ")";
    separator = ", ";
  }
  return rule;
}

constexpr const char frame_rule[] = "the frame in brackets is the capcode's remainder divided by 8";
constexpr const char rate_fixed_rule[] = "this pager's data rate is fixed";
constexpr const char esid_rule[] = "the ESID is generated by the pager, never set";

std::string name_rule(const PageField& f) {
  return "at most " + std::to_string(f.count) + " characters, each 32 to 126";
}

FieldEdit accepted() { return {true, {}}; }
FieldEdit refused(std::string rule) { return {false, std::move(rule)}; }

// Takes plain digits or the form capcode_text shows, such as "0001111 (7)". The frame in brackets
// is optional and is never stored; it is just compared with the number. The record is written
// after the last check, so a refused value changes nothing.
FieldEdit set_capcode(PagerSettings& record, const PageField& f, std::string_view value) {
  value = trim(value);
  // -1 means that no frame was typed, which is different from frame 0.
  int frame = -1;
  if (value.size() >= 3 && value.back() == ')' && value[value.size() - 3] == '(') {
    char digit = value[value.size() - 2];
    if (digit < '0' || digit > '7') return refused(frame_rule);
    frame = digit - '0';
    value = trim(value.substr(0, value.size() - 3));
  }
  // Leading zeros count as digits, so "0001111" passes and "00001111" is refused. The limit also
  // bounds the conversion below: seven digits give at most 9,999,999.
  if (value.empty() || static_cast<int>(value.size()) > f.count) return refused(capcode_rule(f));
  int64_t typed = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return refused(capcode_rule(f));
    typed = typed * 10 + (c - '0');
  }
  if (typed < f.lower || typed > f.upper) return refused(capcode_rule(f));
  // 1111 leaves remainder 7 when divided by 8, so "1111 (7)" is stored and "1111 (3)" is refused.
  if (frame >= 0 && typed % 8 != frame) return refused(frame_rule);
  record.*f.number = static_cast<int32_t>(typed);
  return accepted();
}

// Reads the digits with or without the "(Hex)" that hex_text adds, so a displayed value can be
// typed back: "12 (Hex)" becomes 1 * 16 + 2 = 18.
FieldEdit set_hex(PagerSettings& record, const PageField& f, std::string_view value) {
  value = without_suffix(trim(value), "(Hex)");
  if (value.empty() || static_cast<int>(value.size()) > f.count) return refused(hex_rule(f));
  int typed = 0;
  for (char c : value) {
    int digit = hex_digit_value(c);
    if (digit < 0) return refused(hex_rule(f));
    typed = typed * 16 + digit;
  }
  // The limits lie within int16_t, so this check also makes the narrowing below lossless.
  if (typed < f.lower || typed > f.upper) return refused(hex_rule(f));
  record.*f.code = static_cast<int16_t>(typed);
  return accepted();
}

// Takes either the index of an entry or its text in any case. A fixed data rate is refused before
// the value is looked at, even if it equals the stored one.
FieldEdit set_choice(PagerSettings& record, const PageField& f, std::string_view value) {
  if (f.kind == FieldKind::data_rate && record.rate_fixed != 0) return refused(rate_fixed_rule);
  // Only blanks at the end of a text are ignored; an index may not carry any.
  std::string_view text = value;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int chosen = -1;
  // One or two digits are an index. Anything else, such as "2 minutes" or "003", is looked up as a
  // text, where "003" finds nothing.
  if (!text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    chosen = 0;
    for (char c : text) chosen = chosen * 10 + (c - '0');
  } else {
    // The search ends at count, so the error entry that closes a list cannot be matched by typing
    // "Error".
    for (int i = 0; i < f.count && chosen < 0; ++i)
      if (same_text(trim(f.list->texts[i]), text)) chosen = i;
  }
  // Catches three cases at once: no text matched (-1), an index past the choices such as 99, and
  // the protocol error entry, which the search above can find.
  if (!choice_reachable(f, chosen)) return refused(choice_rule(f));
  record.*f.code = static_cast<int16_t>(chosen);
  return accepted();
}

// Padded with blanks to its 16 characters, as a name typed over a cleared
// field is, and closed with the zero byte. The screen's brackets may come
// with it: no name is 18 characters long.
FieldEdit set_name(PagerSettings& record, const PageField& f, std::string_view value) {
  // Brackets are dropped only at exactly 18 characters, so a shorter text like "[AB]" keeps them
  // as part of the name.
  if (static_cast<int>(value.size()) == f.count + 2 && value.front() == '[' && value.back() == ']')
    value = value.substr(1, value.size() - 2);
  if (static_cast<int>(value.size()) > f.count) return refused(name_rule(f));
  // Where char is signed, a byte above 127 would be negative without the cast.
  for (char c : value)
    if (!name_character(static_cast<unsigned char>(c))) return refused(name_rule(f));
  uint8_t* name = record.*f.text;
  std::memset(name, ' ', NAME_LENGTH);
  // An empty value may carry a null data pointer, which memcpy must not get even for zero bytes;
  // the name is then 16 blanks.
  if (!value.empty()) std::memcpy(name, value.data(), value.size());
  name[NAME_LENGTH] = 0;
  return accepted();
}

}  // namespace

// Takes both cases of A to F and gives -1 for any other character, so callers must test for a
// negative result before using it.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower_case(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const PageTable page_tables[PAGE_COUNT] = {
    {"                               Pager Settings (1)                               ", page_1_fields,
     count_of(page_1_fields)},
    {"                               Pager Settings (2)                               ", page_2_fields,
     count_of(page_2_fields)},
};

// Returns null for an unknown page and for rows above the first field or below the last, so a
// caller may pass any row.
const PageField* field_at_row(int page, int row) {
  if (page < 0 || page >= PAGE_COUNT) return nullptr;
  int index = row - FIRST_FIELD_ROW;
  if (index < 0 || index >= page_tables[page].count) return nullptr;
  return &page_tables[page].fields[index];
}

// Compares the descriptor's short name, not the label, and case matters here. The names are unique
// across both pages, so the page need not be given.
const PageField* find_page_field(std::string_view name) {
  for (const PageTable& table : page_tables)
    for (int i = 0; i < table.count; ++i)
      if (name == table.fields[i].name) return &table.fields[i];
  return nullptr;
}

// Recognises a field by its address within a table. A copy of a descriptor belongs to no page and
// gives -1, so pass the reference or pointer obtained from the tables.
int field_page(const PageField& field) {
  for (int page = 0; page < PAGE_COUNT; ++page) {
    const PageTable& table = page_tables[page];
    if (&field >= table.fields && &field < table.fields + table.count) return page;
  }
  return -1;
}

int field_row(const PageField& field) {
  int page = field_page(field);
  return page < 0 ? -1 : field_row(static_cast<int>(&field - page_tables[page].fields));
}

// Cuts the label before its colon and squeezes each run of blanks to one: the first label becomes
// "A. Capcode (A) (8-2,097,151)".
std::string field_label(const PageField& field) {
  std::string_view label = trim(std::string_view(field.label, LABEL_WIDTH - 2));
  std::string out;
  for (char c : label)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

std::string field_value_text(const PageField& field, const PagerSettings& record) {
  switch (field.kind) {
    case FieldKind::capcode: return capcode_text(record.*field.number);
    case FieldKind::esid: return esid_text(record.*field.number);
    case FieldKind::hex: return hex_text(record.*field.code);
    case FieldKind::protocol:
    case FieldKind::choice:
    case FieldKind::data_rate: return choice_text(*field.list, record.*field.code);
    case FieldKind::name: {
      const uint8_t* name = record.*field.text;
      // The length is given explicitly, so the 16 characters are shown with their padding and the
      // closing zero byte plays no part.
      return "[" + std::string(reinterpret_cast<const char*>(name), NAME_LENGTH) + "]";
    }
  }
  return {};
}

std::string capcode_text(int32_t capcode) {
  char text[32];
  std::snprintf(text, sizeof text, "%07ld (%d)", static_cast<long>(capcode), static_cast<int>(capcode % 8));
  return text;
}

std::string esid_text(int32_t esid) {
  char text[16];
  std::snprintf(text, sizeof text, "%07ld", static_cast<long>(esid));
  return text;
}

// The cast to 16 bits keeps a negative value at four digits: -1 shows as FFFF, not FFFFFFFF. The
// usual 18 shows as "12 (Hex)".
std::string hex_text(int16_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X (Hex)", static_cast<unsigned>(static_cast<uint16_t>(value)));
  return text;
}

std::string grouped_number(int32_t value) {
  std::string digits = std::to_string(value);
  size_t first = digits[0] == '-' ? 1 : 0;
  std::string out = digits.substr(0, first);
  for (size_t i = first; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left, but not before the first digit:
    // 2097151 gives "2,097,151", and -1234 gives "-1,234".
    if (i > first && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The one test of a valid choice, shared by typing, the rule texts and the range check. A negative
// index is allowed as input and is simply not reachable.
bool choice_reachable(const PageField& field, int index) {
  if (index < 0 || index >= field.count) return false;
  return field.kind != FieldKind::protocol || index != PROTOCOL_ERROR_ENTRY;
}

FieldEdit apply_field_value(PagerSettings& record, const PageField& field, std::string_view value) {
  // The ESID case below writes nothing, so this refusal stands for it; the other kinds replace it
  // with their setter's answer.
  FieldEdit edit = refused(esid_rule);
  switch (field.kind) {
    case FieldKind::capcode: edit = set_capcode(record, field, value); break;
    case FieldKind::hex: edit = set_hex(record, field, value); break;
    case FieldKind::protocol:
    case FieldKind::choice:
    case FieldKind::data_rate: edit = set_choice(record, field, value); break;
    case FieldKind::name: edit = set_name(record, field, value); break;
    case FieldKind::esid: break;
  }
  // Copying after a refusal would overwrite D with C's old value although nothing was edited.
  if (edit.accepted) copy_after_edit(record, field);
  return edit;
}

// Checks a value already in the record, for example one that came from stored bytes, against the
// limits the setters use. An empty result means it is in range; otherwise the result is the rule.
// The ESID has no limits here and passes.
std::string field_range_error(const PagerSettings& record, const PageField& field) {
  switch (field.kind) {
    case FieldKind::capcode: {
      int32_t value = record.*field.number;
      return value < field.lower || value > field.upper ? capcode_rule(field) : "";
    }
    case FieldKind::hex: {
      int16_t value = record.*field.code;
      return value < field.lower || value > field.upper ? hex_rule(field) : "";
    }
    case FieldKind::protocol:
    case FieldKind::choice:
    case FieldKind::data_rate: return choice_reachable(field, record.*field.code) ? "" : choice_rule(field);
    case FieldKind::name:
      for (int i = 0; i < field.count; ++i)
        if (!name_character((record.*field.text)[i])) return name_rule(field);
      return "";
    case FieldKind::esid: return "";
  }
  return "";
}

// capcode_d and protocol_d have no field on either page, so they follow C through this function.
// The redraw_page mark changes nothing in the record and is ignored here.
void copy_after_edit(PagerSettings& record, const PageField& field) {
  if (field.after == AfterEdit::copy_capcode_d) record.capcode_d = record.capcode_c;
  if (field.after == AfterEdit::copy_protocol_d) record.protocol_d = record.protocol_c;
}
