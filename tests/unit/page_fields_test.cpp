// The field tables of the settings pages: how a field's value reads as its
// screen shows it, and which values the editors' rules let into the record.
#include "tests/support/program_state.h"
#include "settings/page_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/program_state.h"
#include "tests/support/start_up_pages.h"
#include "tests/support/test_names.h"

namespace {

// Returns a copy of the program's settings just after a reset, so tests can change it without
// touching the global record.
PagerSettings start_up_record() {
  reset_program_state();
  return settings;
}

// Compares records through their stored form, so equality covers the bytes that settings_to_bytes
// writes.
std::vector<uint8_t> bytes_of(const PagerSettings& record) {
  std::vector<uint8_t> bytes(SETTINGS_BYTES);
  settings_to_bytes(record, bytes.data());
  return bytes;
}

// An unknown name throws, which fails the test with the name in the message instead of
// dereferencing null. The reference points into the page tables themselves.
const PageField& field(const char* name) {
  const PageField* f = find_page_field(name);
  if (f == nullptr) throw std::runtime_error(std::string("no page shows ") + name);
  return *f;
}

}  // namespace

// Each row of each page reads exactly as the screen's row after the label.
TEST(PageFields, StartUpRecordReadsAsTheScreensShowIt) {
  PagerSettings record = start_up_record();
  // The order must match page_tables, since both are indexed by the page number.
  const std::vector<std::string>* screens[PAGE_COUNT] = {&start_up_page_1_fields, &start_up_page_2_fields};
  for (int page = 0; page < PAGE_COUNT; ++page) {
    const PageTable& table = page_tables[page];
    // The count is asserted first, because the loop uses it to index the expected rows.
    ASSERT_EQ(table.count, static_cast<int>(screens[page]->size()));
    for (int i = 0; i < table.count; ++i) {
      const PageField& f = table.fields[i];
      // Values are padded with blanks to overwrite longer ones on the screen, while the expected
      // rows have none at their end, so they are trimmed. The label keeps the line from being
      // empty.
      std::string line = f.label + field_value_text(f, record);
      while (line.back() == ' ') line.pop_back();
      EXPECT_EQ(line, (*screens[page])[i]) << f.name;
      // Lookups by row and by name must give the address of the table's own entry, not just an
      // equal field.
      EXPECT_EQ(field_at_row(page, field_row(i)), &f);
      EXPECT_EQ(field_page(f), page);
      EXPECT_EQ(field_row(f), field_row(i));
      EXPECT_EQ(find_page_field(f.name), &f);
    }
    EXPECT_EQ(std::strlen(table.title), 80u);
    // The rows just above the first field and just below the last belong to no field, and a page
    // number outside the tables gives null as well.
    EXPECT_EQ(field_at_row(page, FIRST_FIELD_ROW - 1), nullptr);
    EXPECT_EQ(field_at_row(page, field_row(table.count)), nullptr);
  }
  EXPECT_EQ(field_at_row(PAGE_COUNT, FIRST_FIELD_ROW), nullptr);
  EXPECT_EQ(field_at_row(-1, FIRST_FIELD_ROW), nullptr);
  // The record has these two members, but no page has a row for them, so they cannot be found as
  // page fields.
  EXPECT_EQ(find_page_field("capcode_d"), nullptr);
  EXPECT_EQ(find_page_field("rate_fixed"), nullptr);
}

// Each field's name is the stored layout's name of the very record field it
// edits, so one name serves the record, the settings file and a front end.
TEST(PageFields, NamesAreTheStoredLayoutsNamesOfTheirFields) {
  PagerSettings record{};
  // The record's contents do not matter here; it just supplies addresses from which each member's
  // offset is calculated.
  const auto* base = reinterpret_cast<const uint8_t*>(&record);
  for (const PageTable& table : page_tables)
    for (int i = 0; i < table.count; ++i) {
      const PageField& f = table.fields[i];
      // A field uses one of three member pointers: number for 32-bit values, code for 16-bit ones
      // and text for names. The first one that is set gives the address.
      const void* member = f.number != nullptr ? static_cast<const void*>(&(record.*f.number))
                           : f.code != nullptr ? static_cast<const void*>(&(record.*f.code))
                                               : static_cast<const void*>(record.*f.text);
      const SettingsField* stored = nullptr;
      for (int j = 0; j < settings_layout_count; ++j)
        if (std::strcmp(settings_layout[j].name, f.name) == 0) stored = &settings_layout[j];
      ASSERT_NE(stored, nullptr) << f.name;
      // Equal names are not enough: the offsets must match too, or a value would be edited in one
      // member and stored from another.
      EXPECT_EQ(static_cast<const uint8_t*>(member) - base, static_cast<ptrdiff_t>(stored->member)) << f.name;
    }
}

// Labels in the tables are padded to line up on the screen, and field_label removes that padding.
TEST(PageFields, LabelsWithoutPaddingAndCapcodeLabelsShowTheRange) {
  EXPECT_EQ(field_label(field("capcode_a")), "A. Capcode (A) (8-2,097,151)");
  EXPECT_EQ(field_label(field("user_name")), "B. User name");
  EXPECT_EQ(field_label(field("security_command")), "K. Security command selection");
  for (const char* name : {"capcode_a", "capcode_b", "capcode_c"}) {
    const PageField& f = field(name);
    // The range is rebuilt from the limits the editor applies, so 8 and 2097151 must appear in the
    // label as "(8-2,097,151)". Changing a limit without its label fails here.
    std::string range = "(" + grouped_number(f.lower) + "-" + grouped_number(f.upper) + ")";
    EXPECT_NE(std::string(f.label).find(range), std::string::npos) << name;
  }
  // Numbers under 1000 get no comma, and 2097151 needs two.
  EXPECT_EQ(grouped_number(8), "8");
  EXPECT_EQ(grouped_number(100000), "100,000");
  EXPECT_EQ(grouped_number(2097151), "2,097,151");
}

struct ShownCase {
  const char* field;
  int32_t value;
  const char* shown;
};
// Without this, a failing case would be printed as raw bytes.
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.field << " " << c.value; }

class FieldValueText : public ::testing::TestWithParam<ShownCase> {};

TEST_P(FieldValueText, ShowsTheValueAsItsRowDoes) {
  const ShownCase& c = GetParam();
  PagerSettings record = start_up_record();
  const PageField& f = field(c.field);
  // The value is written straight into the record, past the editor's rules, so that values no
  // editor would take can be shown as well. Names have neither member pointer and cannot be used
  // in this table.
  if (f.number != nullptr)
    record.*f.number = c.value;
  else
    record.*f.code = static_cast<int16_t>(c.value);
  EXPECT_EQ(field_value_text(f, record), c.shown);
}

// The digit in brackets is the capcode's remainder by 8: 8 gives 0 and 2097151 gives 7. An ESID is
// filled up to seven digits but not cut at eight. A security command of -1 shows as FFFF because
// the member has 16 bits, and a code without a text shows as Error.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldValueText,
    ::testing::Values(ShownCase{"capcode_a", 8, "0000008 (0)"}, ShownCase{"capcode_b", 2097151, "2097151 (7)"},
                      ShownCase{"capcode_c", 9999999, "9999999 (7)"}, ShownCase{"esid", 0, "0000000"},
                      ShownCase{"esid", 12345678, "12345678"}, ShownCase{"security_command", 0x12, "12 (Hex)"},
                      ShownCase{"security_command", 0x7E, "7E (Hex)"},
                      ShownCase{"security_command", -1, "FFFF (Hex)"},
                      ShownCase{"protocol_a", 2, "Error            "},
                      ShownCase{"data_rate", 2, "2400 bps         "},
                      ShownCase{"in_range_timeout", 7, "Error            "},
                      ShownCase{"key_beep", -3, "Error            "}),
    [](const auto& info) {
      // Test names may not contain characters such as a minus sign, so the name and value go
      // through test_name.
      return test_name(std::string(info.param.field) + "_" + std::to_string(info.param.value));
    });

TEST(PageFields, NameShowsAllSixteenBytesInBrackets) {
  PagerSettings record = start_up_record();
  // Unprintable bytes are shown unchanged. The expected string is given its length of 18, sixteen
  // bytes and two brackets.
  std::memcpy(record.user_name, "AB\x01\xFF            ", NAME_LENGTH);
  EXPECT_EQ(field_value_text(field("user_name"), record), std::string("[AB\x01\xFF            ]", 18));
  std::memset(record.user_name, 0, sizeof record.user_name);
  // The zero bytes must be counted in as well, so the expected text is built from a count; a
  // literal would end at the first zero.
  EXPECT_EQ(field_value_text(field("user_name"), record), "[" + std::string(NAME_LENGTH, '\0') + "]");
}

struct EditCase {
  const char* field;
  const char* value;
  bool accepted;
  // Refused cases carry 0 here as a filler that is not compared.
  int32_t stored;  // the field afterwards when accepted
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.field << " \"" << c.value << "\""; }

class ApplyFieldValue : public ::testing::TestWithParam<EditCase> {};

// An accepted value is stored; a refused one names a rule and leaves every
// byte of the record as it was.
TEST_P(ApplyFieldValue, TakesWhatTheEditorTakes) {
  const EditCase& c = GetParam();
  PagerSettings record = start_up_record();
  // The bytes are saved before the edit so that a refusal can be shown to have changed nothing,
  // including members other than the one edited.
  const std::vector<uint8_t> before = bytes_of(record);
  const PageField& f = field(c.field);
  FieldEdit edit = apply_field_value(record, f, c.value);
  EXPECT_EQ(edit.accepted, c.accepted) << edit.rule;
  if (c.accepted) {
    EXPECT_TRUE(edit.rule.empty());
    // A field has either a 32-bit or a 16-bit member, and both are compared as the same integer
    // type.
    EXPECT_EQ(f.number != nullptr ? record.*f.number : record.*f.code, c.stored);
  } else {
    EXPECT_FALSE(edit.rule.empty());
    EXPECT_EQ(bytes_of(record), before);
  }
}

// At most seven digits are taken, so "00000008" is refused although its value would be allowed. A
// frame in brackets may follow, but it must be right: 1111 is 138 times 8 plus 7, so (7) is
// accepted and (6) is not. The ESID refuses even a well-formed number.
INSTANTIATE_TEST_SUITE_P(
    Capcodes, ApplyFieldValue,
    ::testing::Values(EditCase{"capcode_a", "8", true, 8}, EditCase{"capcode_a", "0000008", true, 8},
                      EditCase{"capcode_a", "7", false, 0}, EditCase{"capcode_a", "2097151", true, 2097151},
                      EditCase{"capcode_a", "2097152", false, 0}, EditCase{"capcode_a", "9999999", false, 0},
                      EditCase{"capcode_a", "00000008", false, 0}, EditCase{"capcode_a", "", false, 0},
                      EditCase{"capcode_a", "-8", false, 0}, EditCase{"capcode_a", "12a4", false, 0},
                      EditCase{"capcode_a", "+1234", false, 0}, EditCase{"capcode_b", "0001111 (7)", true, 1111},
                      EditCase{"capcode_b", "0001111 (6)", false, 0}, EditCase{"capcode_b", "1111 (9)", false, 0},
                      EditCase{"esid", "1234567", false, 0}),
    [](const auto& info) { return test_name(std::string(info.param.field) + "_" + info.param.value); });

// One or two hex digits from 01 to 7E are taken, in either case, optionally followed by the suffix
// the screen shows. "012" is refused for its third digit, though 12 alone would be in range.
INSTANTIATE_TEST_SUITE_P(
    SecurityCommand, ApplyFieldValue,
    ::testing::Values(EditCase{"security_command", "7e", true, 0x7E}, EditCase{"security_command", "7E", true, 0x7E},
                      EditCase{"security_command", "1", true, 0x01}, EditCase{"security_command", "7F", false, 0},
                      EditCase{"security_command", "0", false, 0}, EditCase{"security_command", "00", false, 0},
                      EditCase{"security_command", "012", false, 0}, EditCase{"security_command", "g", false, 0},
                      EditCase{"security_command", "0x12", false, 0},
                      EditCase{"security_command", "3A (Hex)", true, 0x3A},
                      EditCase{"security_command", "", false, 0}),
    [](const auto& info) { return test_name(std::string(info.param.field) + "_" + info.param.value); });

// A choice is given by its number or its full text, regardless of case and trailing blanks. A
// leading blank, a partial match such as "Enabled" and the word Error are refused. Number 2 is
// refused for the protocol and the data rate although the record can hold it.
INSTANTIATE_TEST_SUITE_P(
    Choices, ApplyFieldValue,
    ::testing::Values(EditCase{"protocol_a", "0", true, 0}, EditCase{"protocol_a", "3", true, 3},
                      EditCase{"protocol_a", "2", false, 0}, EditCase{"protocol_a", "4", false, 0},
                      EditCase{"protocol_a", "numeric (abcde )", true, 1},
                      EditCase{"protocol_a", "Numeric (_U -][)   ", true, 0},
                      EditCase{"protocol_a", "Error", false, 0}, EditCase{"protocol_a", " 1", false, 0},
                      EditCase{"data_rate", "512 bps", true, 0}, EditCase{"data_rate", "1", true, 1},
                      EditCase{"data_rate", "2", false, 0}, EditCase{"data_rate", "2400 bps", false, 0},
                      EditCase{"in_range_timeout", "6", true, 6}, EditCase{"in_range_timeout", "always ON", true, 6},
                      EditCase{"in_range_timeout", "7", false, 0}, EditCase{"key_beep", "Disable", true, 0},
                      EditCase{"key_beep", "-1", false, 0}, EditCase{"key_beep", "Enabled", false, 0},
                      EditCase{"alert_duration", "10 seconds", true, 3}),
    [](const auto& info) { return test_name(std::string(info.param.field) + "_" + info.param.value); });

TEST(PageFields, FourthAddressFollowsCapcodeCAndItsProtocolOnlyWhenTaken) {
  PagerSettings record = start_up_record();
  // These values differ from what the edits below would store, so a fourth address that followed a
  // refused edit would show.
  record.capcode_d = 77;
  record.protocol_d = 0;
  ASSERT_FALSE(apply_field_value(record, field("capcode_c"), "5").accepted);
  ASSERT_FALSE(apply_field_value(record, field("protocol_c"), "2").accepted);
  EXPECT_EQ(record.capcode_d, 77);
  EXPECT_EQ(record.protocol_d, 0);
  // Once accepted, the edit writes two members: the third address and the fourth along with it.
  ASSERT_TRUE(apply_field_value(record, field("capcode_c"), "300001").accepted);
  ASSERT_TRUE(apply_field_value(record, field("protocol_c"), "1").accepted);
  EXPECT_EQ(record.capcode_d, 300001);
  EXPECT_EQ(record.protocol_d, 1);
  // A and B carry no fourth address with them.
  ASSERT_TRUE(apply_field_value(record, field("capcode_a"), "16").accepted);
  ASSERT_TRUE(apply_field_value(record, field("protocol_a"), "0").accepted);
  EXPECT_EQ(record.capcode_d, 300001);
  EXPECT_EQ(record.protocol_d, 1);
}

TEST(PageFields, FixedDataRateRefusesEveryValue) {
  PagerSettings record = start_up_record();
  // The choices 0 and 1 are normally accepted for the data rate, so their refusal here comes from
  // this flag. The stored rate of 2 must survive as well.
  record.rate_fixed = 1;
  record.data_rate = 2;
  for (const char* value : {"0", "1", "512 bps", "2400 bps"}) {
    FieldEdit edit = apply_field_value(record, field("data_rate"), value);
    EXPECT_FALSE(edit.accepted) << value;
    EXPECT_NE(edit.rule.find("fixed"), std::string::npos);
  }
  EXPECT_EQ(record.data_rate, 2);
}

struct NameCase {
  const char* value;
  bool accepted;
  const char* stored;  // 16 characters
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << "\"" << c.value << "\""; }

class ApplyName : public ::testing::TestWithParam<NameCase> {};

// A name takes 16 bytes and one more for the closing zero. Shorter values are filled with blanks,
// and the other name in the record must keep its contents.
TEST_P(ApplyName, PadsWithBlanksAndClosesWithTheZeroByte) {
  const NameCase& c = GetParam();
  PagerSettings record = start_up_record();
  const std::vector<uint8_t> before = bytes_of(record);
  FieldEdit edit = apply_field_value(record, field("customer_name"), c.value);
  ASSERT_EQ(edit.accepted, c.accepted) << edit.rule;
  // Refused cases have no expected text, so the test must return before the null pointer is
  // compared with a string.
  if (!c.accepted) {
    EXPECT_EQ(bytes_of(record), before);
    return;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.customer_name), NAME_LENGTH), c.stored);
  EXPECT_EQ(record.customer_name[NAME_LENGTH], 0);
  EXPECT_EQ(std::memcmp(record.user_name, "  KESTRELWAVE   ", NAME_LENGTH), 0);
}

// Brackets are removed just when exactly sixteen characters stand between them, as the screen
// shows a name. "[ACME FLEET    ]" is sixteen long with its brackets, so it is a name in its own
// right and keeps them. Characters from blank to tilde are taken; tabs, DEL and bytes above them
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Names, ApplyName,
    ::testing::Values(NameCase{"BOB", true, "BOB             "}, NameCase{"", true, "                "},
                      NameCase{"ABCDEFGHIJKLMNOP", true, "ABCDEFGHIJKLMNOP"},
                      NameCase{"ABCDEFGHIJKLMNOPQ", false, nullptr}, NameCase{" ~!", true, " ~!             "},
                      NameCase{"[ACME FLEET    ]", true, "[ACME FLEET    ]"},
                      NameCase{"[ACME FLEET      ]", true, "ACME FLEET      "},
                      NameCase{"TAB\tHERE", false, nullptr}, NameCase{"DEL\x7F", false, nullptr},
                      NameCase{"CAF\xC3\xA9", false, nullptr}),
    [](const auto& info) { return test_name(info.param.value); });

// What a field shows, given back to it, stores the same value: a front end
// can show a record and set another from what it showed.
TEST(PageFields, ShownValuesSetTheSameValue) {
  // The values are chosen to differ from the start-up record or to sit at a limit, so that an edit
  // that did nothing would be likely to show.
  PagerSettings shown = start_up_record();
  shown.capcode_a = 8;
  shown.capcode_b = 2097151;
  shown.protocol_a = 0;
  shown.protocol_b = 1;
  shown.data_rate = 0;
  shown.security_command = 0x7E;
  shown.in_range_timeout = 6;
  // The name has leading blanks and brackets of its own; just the outer pair added for display may
  // be removed when it is read back.
  std::memcpy(shown.user_name, "  x] [ y        ", NAME_LENGTH);
  PagerSettings copy = start_up_record();
  for (const PageTable& table : page_tables)
    for (int i = 0; i < table.count; ++i) {
      const PageField& f = table.fields[i];
      // The ESID can be shown but not entered, so it has no way back.
      if (f.kind == FieldKind::esid) continue;
      std::string text = field_value_text(f, shown);
      // Each edit goes into the second record, which keeps the source unchanged for the fields
      // still to come.
      FieldEdit edit = apply_field_value(copy, f, text);
      EXPECT_TRUE(edit.accepted) << f.name << " \"" << text << "\": " << edit.rule;
      EXPECT_EQ(field_value_text(f, copy), text) << f.name;
    }
}

// Reachable choices need not be consecutive: the protocol allows 0, 1 and 3 but skips 2. Numbers
// below zero or past the last choice are simply unreachable.
TEST(PageFields, ChoicesSpaceReaches) {
  const PageField& protocol = field("protocol_b");
  EXPECT_TRUE(choice_reachable(protocol, 0));
  EXPECT_TRUE(choice_reachable(protocol, 1));
  EXPECT_FALSE(choice_reachable(protocol, 2));
  EXPECT_TRUE(choice_reachable(protocol, 3));
  EXPECT_FALSE(choice_reachable(protocol, 4));
  EXPECT_FALSE(choice_reachable(field("data_rate"), 2));
  EXPECT_TRUE(choice_reachable(field("in_range_timeout"), 6));
  EXPECT_FALSE(choice_reachable(field("news_bank_mode"), -1));
  PagerSettings record = start_up_record();
  // The rule lists just the reachable choices with their numbers, so 2 is missing from it and the
  // texts appear without padding.
  EXPECT_EQ(apply_field_value(record, field("protocol_a"), "2").rule,
            "one of 0 (Numeric (_U -][)), 1 (Numeric (ABCDE )), 3 (Alphanumeric)");
}
