/*
 * Holds the pager settings record to its stored byte format and checks the routines that fill it
 * with defaults. An expected table of names, offsets and sizes is compared with settings_layout.
 * Records then go through settings_to_bytes and settings_from_bytes and must give the same bytes
 * again. The defaults tests work on the global settings record and clear it first, so earlier
 * tests cannot influence them. The last test covers the texts shown for choice values, including
 * values outside a list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/program_state.h"
#include "settings/pager_settings.h"

namespace {

struct ExpectedField {
  const char* name;
  int offset;
  int size;
};

// The stored layout, field by field.
const ExpectedField expected_layout[] = {
    {"address_flag_a", 0, 2}, {"capcode_a", 2, 4}, {"address_flag_b", 6, 2}, {"capcode_b", 8, 4},
    {"address_flag_c", 12, 2}, {"capcode_c", 14, 4}, {"address_flag_d", 18, 2}, {"capcode_d", 20, 4},
    {"data_polarity", 24, 2}, {"data_rate", 26, 2}, {"opt_sixbit", 28, 4}, {"opt1_bit6", 32, 2},
    {"opt107_bits54", 34, 2}, {"rate_fixed", 36, 2}, {"opt3_bit6", 38, 2}, {"opt3_bits54", 40, 2},
    {"opt3_bits31", 42, 2}, {"protocol_a", 44, 2}, {"protocol_b", 46, 2}, {"protocol_c", 48, 2},
    {"protocol_d", 50, 2}, {"in_range_timeout", 52, 2}, {"news_bank_mode", 54, 2},
    {"news_reception", 56, 2}, {"news_error_mode", 58, 2}, {"key_beep", 60, 2}, {"opt18_bit7", 62, 2},
    {"opt18_bit6", 64, 2}, {"scroll_delay", 66, 2}, {"spare_setting", 68, 2},
    {"unread_reminder", 70, 2}, {"alert_duration", 72, 2}, {"reminder_timer", 74, 2},
    {"opt_block", 76, 33}, {"customer_name", 109, 17}, {"user_name", 126, 17},
    {"security_command", 143, 2}, {"opt21", 145, 2}, {"opt_word_96", 147, 4}, {"opt_word_98", 151, 4},
    {"opt_byte_100", 155, 4}, {"opt_byte_101", 159, 4}, {"opt_byte_102", 163, 4},
    {"opt_byte_103", 167, 4}, {"opt_triple_104", 171, 4}, {"frequency", 175, 11}, {"esid", 186, 4},
    {"esid_word", 190, 4}, {"esid_bytes", 194, 4}, {"spare_byte", 198, 1},
};

TEST(SettingsRecord, LayoutMatchesTheStoredFormat) {
  const int n = sizeof expected_layout / sizeof expected_layout[0];
  // Stops the test on a mismatch, because the loop below indexes both tables with the same count.
  ASSERT_EQ(settings_layout_count, n);
  int next = 0;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(expected_layout[i].name);
    EXPECT_STREQ(settings_layout[i].name, expected_layout[i].name);
    EXPECT_EQ(settings_layout[i].offset, expected_layout[i].offset);
    EXPECT_EQ(settings_layout[i].size, expected_layout[i].size);
    // A field must begin where the one before it ended: address_flag_a takes bytes 0 and 1, so
    // capcode_a begins at 2. Together with the total checked after the loop, this leaves no byte
    // of the record unassigned.
    EXPECT_EQ(settings_layout[i].offset, next) << "gap or overlap";
    next = settings_layout[i].offset + settings_layout[i].size;
  }
  EXPECT_EQ(next, SETTINGS_BYTES);
}

TEST(SettingsRecord, StartUpRecordBytes) {
  settings = PagerSettings{};
  load_defaults(settings);
  uint8_t bytes[SETTINGS_BYTES];
  settings_to_bytes(settings, bytes);
  // Numbers are stored low byte first: 0x57 + 0x04 * 256 = 87 + 1024 = 1111.
  const uint8_t head[] = {0x01, 0x00, 0x57, 0x04, 0x00, 0x00};  // flag 1, capcode 1111
  EXPECT_EQ(0, std::memcmp(bytes, head, sizeof head));
  EXPECT_EQ(0, std::memcmp(bytes + 8, "\xF7\x8A\x01\x00", 4));  // 101111 = 0x18AF7
  // Names are 16 characters padded with spaces and then a zero byte, 17 in all. The explicit
  // length lets memcmp look past that zero.
  EXPECT_EQ(0, std::memcmp(bytes + 109, "    VARODYNE    \0", 17));
  EXPECT_EQ(0, std::memcmp(bytes + 126, "  KESTRELWAVE   \0", 17));
  EXPECT_EQ(0, std::memcmp(bytes + 175, "280.4875\0\0\0", 11));
  EXPECT_EQ(bytes[143], 0x12);
  EXPECT_EQ(bytes[155], 5);
  // The default record contains no line feed, carriage return or 0x1A, the bytes that text-mode
  // files on DOS and Windows treat specially.
  for (uint8_t b : bytes) {
    EXPECT_NE(b, 0x0A);
    EXPECT_NE(b, 0x0D);
    EXPECT_NE(b, 0x1A);
  }
  PagerSettings back{};
  settings_from_bytes(back, bytes);
  uint8_t again[SETTINGS_BYTES];
  settings_to_bytes(back, again);
  // The two byte forms are compared rather than the two structs, so padding inside a struct plays
  // no part.
  EXPECT_EQ(0, std::memcmp(bytes, again, SETTINGS_BYTES));
}

TEST(SettingsRecord, NegativeValuesSurviveTheByteForm) {
  uint8_t bytes[SETTINGS_BYTES];
  // With all bits set, a signed field reads as -1 whether it has 2 or 4 bytes. Reading protocol_a
  // as unsigned would give 65535 instead. The single spare byte is unsigned and stays 255.
  std::memset(bytes, 0xFF, sizeof bytes);
  PagerSettings record{};
  settings_from_bytes(record, bytes);
  EXPECT_EQ(record.protocol_a, -1);
  EXPECT_EQ(record.capcode_a, -1);
  EXPECT_EQ(record.spare_byte, 0xFF);
  uint8_t again[SETTINGS_BYTES];
  settings_to_bytes(record, again);
  EXPECT_EQ(0, std::memcmp(bytes, again, SETTINGS_BYTES));
}

// Each default routine: what it sets and what it leaves alone.
TEST(SettingsRecord, UseDefaultsResetsOnlyItsFields) {
  settings = PagerSettings{};
  load_defaults(settings);
  // The fields are moved away from their defaults first, so that a value reset by use_defaults can
  // be told from one it leaves alone.
  settings.capcode_a = 9;
  settings.capcode_c = 4242;
  settings.rate_fixed = 1;
  settings.data_rate = 0;
  settings.protocol_b = 0;
  settings.esid = 7654321;
  settings.opt_sixbit = 63;
  settings.opt_block[0] = 9;
  settings.opt_block[32] = 7;
  settings.customer_name[0] = 'X';
  settings.customer_name[16] = 'Z';
  settings.security_command = 0x7E;
  settings.opt18_bit7 = 1;
  use_defaults(settings);
  EXPECT_EQ(settings.capcode_a, 9);
  EXPECT_EQ(settings.capcode_c, 4242);
  // capcode_d takes the value of capcode_c, which is itself kept.
  EXPECT_EQ(settings.capcode_d, 4242);
  // The data rate depends on rate_fixed: 2 while it is set, 1 when it is zero, as the second call
  // at the end shows.
  EXPECT_EQ(settings.data_rate, 2);
  EXPECT_EQ(settings.protocol_b, 3);
  EXPECT_EQ(settings.esid, 7654321);
  EXPECT_EQ(settings.opt_sixbit, 63);
  EXPECT_EQ(settings.opt_block[0], 0);
  // Index 32 is the last of the block's 33 bytes and is not cleared with the first.
  EXPECT_EQ(settings.opt_block[32], 7);
  EXPECT_EQ(0, std::memcmp(settings.customer_name, "    VARODYNE    ", 16));
  // Only the 16 visible characters are restored; the byte after them keeps what it held.
  EXPECT_EQ(settings.customer_name[16], 'Z');
  // 18 is 0x12, the same value the start-up record has at offset 143.
  EXPECT_EQ(settings.security_command, 18);
  EXPECT_EQ(settings.opt18_bit7, 0);
  settings.rate_fixed = 0;
  settings.data_rate = 0;
  use_defaults(settings);
  EXPECT_EQ(settings.data_rate, 1);
}

TEST(ChoiceLists, EveryTextIs17CharactersAndEndsWithError) {
  const ChoiceList* lists[] = {&data_rate_list, &protocol_list, &data_polarity_list, &disable_enable_list,
                               &news_bank_list, &news_error_list, &in_range_list, &reminder_timer_list,
                               &scroll_delay_list, &alert_duration_list};
  for (const ChoiceList* list : lists) {
    // The loop includes the closing error text, so it too must be padded to 17 characters.
    for (int i = 0; i < list->size; ++i) EXPECT_EQ(std::strlen(list->texts[i]), 17u);
    EXPECT_STREQ(list->texts[list->size - 1], "Error            ");
  }
  EXPECT_STREQ(choice_text(protocol_list, 2), "Error            ");
  // A negative index or one far past the end gives the error text and never reads outside the
  // list, so a damaged stored value can still be displayed.
  EXPECT_STREQ(choice_text(protocol_list, -1), "Error            ");
  EXPECT_STREQ(choice_text(in_range_list, 32767), "Error            ");
  EXPECT_STREQ(choice_text(in_range_list, 6), "Always on        ");
}

}  // namespace
