/*
 * Holds the stored layout of the settings record, its default values and the texts of its choices.
 * One table gives each member its place in the 199 stored bytes and in the struct, and both
 * conversion functions walk that table, so they stay inverse to each other. Defaults come in two
 * forms, one that fills a start-up record and one that resets settings while keeping the pager's
 * addresses. A choice is stored as its index in a list, which choice_text turns back into text.
 */
#include "settings/pager_settings.h"

#include <cstring>

// The member's name serves as text and for offsetof, so the two cannot drift apart. The offset is
// the one in the stored bytes; the compiler's padding makes the struct's own offset differ.
#define FIELD(name, offset, size) {#name, offset, size, offsetof(PagerSettings, name)}
// The entries follow one another without gaps: each offset is the previous offset plus its size,
// and the last one, 198 + 1, ends at SETTINGS_BYTES. Moving or resizing an entry changes the
// format of files already stored.
const SettingsField settings_layout[] = {
    FIELD(address_flag_a, 0, 2),    FIELD(capcode_a, 2, 4),         FIELD(address_flag_b, 6, 2),
    FIELD(capcode_b, 8, 4),         FIELD(address_flag_c, 12, 2),   FIELD(capcode_c, 14, 4),
    FIELD(address_flag_d, 18, 2),   FIELD(capcode_d, 20, 4),        FIELD(data_polarity, 24, 2),
    FIELD(data_rate, 26, 2),        FIELD(opt_sixbit, 28, 4),       FIELD(opt1_bit6, 32, 2),
    FIELD(opt107_bits54, 34, 2),    FIELD(rate_fixed, 36, 2),       FIELD(opt3_bit6, 38, 2),
    FIELD(opt3_bits54, 40, 2),      FIELD(opt3_bits31, 42, 2),      FIELD(protocol_a, 44, 2),
    FIELD(protocol_b, 46, 2),       FIELD(protocol_c, 48, 2),       FIELD(protocol_d, 50, 2),
    FIELD(in_range_timeout, 52, 2), FIELD(news_bank_mode, 54, 2),   FIELD(news_reception, 56, 2),
    FIELD(news_error_mode, 58, 2),  FIELD(key_beep, 60, 2),         FIELD(opt18_bit7, 62, 2),
    FIELD(opt18_bit6, 64, 2),       FIELD(scroll_delay, 66, 2),     FIELD(spare_setting, 68, 2),
    FIELD(unread_reminder, 70, 2),  FIELD(alert_duration, 72, 2),   FIELD(reminder_timer, 74, 2),
    FIELD(opt_block, 76, 33),       FIELD(customer_name, 109, 17),  FIELD(user_name, 126, 17),
    FIELD(security_command, 143, 2), FIELD(opt21, 145, 2),          FIELD(opt_word_96, 147, 4),
    FIELD(opt_word_98, 151, 4),     FIELD(opt_byte_100, 155, 4),    FIELD(opt_byte_101, 159, 4),
    FIELD(opt_byte_102, 163, 4),    FIELD(opt_byte_103, 167, 4),    FIELD(opt_triple_104, 171, 4),
    FIELD(frequency, 175, 11),      FIELD(esid, 186, 4),            FIELD(esid_word, 190, 4),
    FIELD(esid_bytes, 194, 4),      FIELD(spare_byte, 198, 1),
};
#undef FIELD
// Other files see the array without its length, so the count has to be taken here, where the size
// is known.
const int settings_layout_count = sizeof settings_layout / sizeof settings_layout[0];

// Integers are 2 or 4 bytes, byte arrays anything else or of their own kind;
// the host's byte order is irrelevant because integers go byte by byte.
namespace {
// The size alone decides except for esid_bytes, which has an integer's size but must keep its byte
// order. Another byte array of 2 or 4 bytes would have to be named here as well, or it would be
// converted as a number.
bool is_integer(const SettingsField& f) {
  return f.size == 2 || (f.size == 4 && std::strcmp(f.name, "esid_bytes") != 0);
}
}  // namespace

// Writes all 199 bytes, so the buffer needs no clearing first.
void settings_to_bytes(const PagerSettings& record, uint8_t bytes[SETTINGS_BYTES]) {
  const auto* base = reinterpret_cast<const uint8_t*>(&record);
  for (int i = 0; i < settings_layout_count; ++i) {
    const SettingsField& f = settings_layout[i];
    if (!is_integer(f)) {
      std::memcpy(bytes + f.offset, base + f.member, f.size);
      continue;
    }
    uint32_t v = 0;
    if (f.size == 2) {
      int16_t x;
      std::memcpy(&x, base + f.member, 2);
      // Goes through the unsigned type of the same width, so that -1 becomes 0xFFFF without the
      // sign spreading into the upper half.
      v = static_cast<uint16_t>(x);
    } else {
      int32_t x;
      std::memcpy(&x, base + f.member, 4);
      v = static_cast<uint32_t>(x);
    }
    // Lowest byte first: a capcode_a of 1111, which is 0x457, is stored from offset 2 as 57 04 00
    // 00.
    for (int b = 0; b < f.size; ++b) bytes[f.offset + b] = static_cast<uint8_t>(v >> (8 * b));
  }
}

// Takes the values as they are, without a range check; field_range_error can judge the page fields
// afterwards.
void settings_from_bytes(PagerSettings& record, const uint8_t bytes[SETTINGS_BYTES]) {
  auto* base = reinterpret_cast<uint8_t*>(&record);
  for (int i = 0; i < settings_layout_count; ++i) {
    const SettingsField& f = settings_layout[i];
    if (!is_integer(f)) {
      std::memcpy(base + f.member, bytes + f.offset, f.size);
      continue;
    }
    uint32_t v = 0;
    // The byte is widened to uint32_t before the shift, because as an int a byte of 0x80 or more
    // would overflow when shifted by 24.
    for (int b = 0; b < f.size; ++b) v |= static_cast<uint32_t>(bytes[f.offset + b]) << (8 * b);
    if (f.size == 2) {
      // Narrowing to 16 bits first restores the sign: 0xFFFF becomes -1, where a direct widening
      // would give 65535.
      int16_t x = static_cast<int16_t>(static_cast<uint16_t>(v));
      std::memcpy(base + f.member, &x, 2);
    } else {
      int32_t x = static_cast<int32_t>(v);
      std::memcpy(base + f.member, &x, 4);
    }
  }
}

void clear_opt_block(PagerSettings& record) { std::memset(record.opt_block, 0, 32); }

// The text must be exactly 16 characters, blanks included, because that many bytes are copied
// whatever its length.
void default_customer_name(PagerSettings& record) { std::memcpy(record.customer_name, "    VARODYNE    ", NAME_LENGTH); }

void default_user_name(PagerSettings& record) { std::memcpy(record.user_name, "  KESTRELWAVE   ", NAME_LENGTH); }

// The choices are indexes into the lists below: data_rate 1 is "1200 bps" and in_range_timeout 4
// is "4 minutes".
void load_defaults(PagerSettings& s) {
  s.address_flag_a = 1;
  s.capcode_a = 1111;
  s.address_flag_b = 1;
  s.capcode_b = 101111;
  s.address_flag_c = 1;
  s.capcode_c = 201111;
  s.address_flag_d = 0;
  s.capcode_d = 201111;
  s.data_polarity = 1;
  s.data_rate = 1;
  s.opt_sixbit = 21;
  s.opt1_bit6 = 0;
  s.opt107_bits54 = 0;
  s.rate_fixed = 0;
  s.opt3_bit6 = 0;
  s.opt3_bits54 = 1;
  s.opt3_bits31 = 1;
  // 3 is "Alphanumeric"; the entry before it is an error entry, not a protocol.
  s.protocol_a = s.protocol_b = s.protocol_c = s.protocol_d = 3;
  s.in_range_timeout = 4;
  s.news_bank_mode = 0;
  s.news_reception = 0;
  s.news_error_mode = 0;
  s.key_beep = 1;
  s.opt18_bit7 = 0;
  s.opt18_bit6 = 0;
  s.scroll_delay = 2;
  s.spare_setting = 2;
  s.unread_reminder = 0;
  s.alert_duration = 2;
  s.reminder_timer = 0;
  s.security_command = 18;
  s.opt21 = 0;
  s.opt_word_96 = 0;
  s.opt_word_98 = 0;
  s.opt_byte_100 = 5;
  s.opt_byte_101 = 0;
  s.opt_byte_102 = 0;
  s.opt_byte_103 = 0;
  s.opt_triple_104 = 0;
  // Nine bytes are the eight characters and their zero byte.
  std::memcpy(s.frequency, "280.4875", 9);
  clear_opt_block(s);
  default_customer_name(s);
  default_user_name(s);
}

// Leaves capcodes A to C, the address flags, rate_fixed, the frequency and the ESID fields as they
// are, so a reset pager keeps its addresses and identity. It needs a filled record, since it reads
// capcode_c and rate_fixed.
void use_defaults(PagerSettings& s) {
  s.capcode_d = s.capcode_c;
  // With rate_fixed at 1 the rate becomes entry 2, "2400 bps", which cannot be typed on the page;
  // any other value gives entry 1, "1200 bps".
  s.data_rate = s.rate_fixed == 1 ? 2 : 1;
  s.data_polarity = 1;
  s.in_range_timeout = 4;
  s.protocol_a = s.protocol_b = s.protocol_c = s.protocol_d = 3;
  s.news_bank_mode = 0;
  s.news_reception = 0;
  s.news_error_mode = 0;
  s.key_beep = 1;
  s.opt18_bit7 = 0;
  s.opt18_bit6 = 0;
  s.spare_setting = 2;
  s.scroll_delay = 2;
  s.alert_duration = 2;
  s.unread_reminder = 0;
  s.reminder_timer = 0;
  s.security_command = 18;
  clear_opt_block(s);
  default_customer_name(s);
  default_user_name(s);
}

// ---- Choice lists --------------------------------------------------------------
namespace {
// In these lists the position of a text is the value stored in the record. Inserting or reordering
// entries would change the meaning of stored settings and of the defaults above.
const char* const data_rate_texts[] = {"512 bps          ", "1200 bps         ", "2400 bps         ",
                                       "Error            "};
const char* const protocol_texts[] = {"Numeric (_U -][) ", "Numeric (ABCDE ) ", "Error            ",
                                      "Alphanumeric     ", "Error            "};
const char* const data_polarity_texts[] = {"Inverted         ", "Normal           ", "Error            "};
const char* const disable_enable_texts[] = {"Disable          ", "Enable           ", "Error            "};
const char* const news_bank_texts[] = {"FIFO             ", "Mail drop        ", "Error            "};
const char* const news_error_texts[] = {"Receive          ", "Reject           ", "Error            "};
const char* const in_range_texts[] = {"Always off       ", "Simultaneous     ", "1 minute         ",
                                      "2 minutes        ", "4 minutes        ", "8 minutes        ",
                                      "Always on        ", "Error            "};
const char* const reminder_timer_texts[] = {"2 minutes        ", "4 minutes        ", "6 minutes        ",
                                            "8 minutes        ", "Error            "};
const char* const scroll_delay_texts[] = {"2 seconds        ", "4 seconds        ", "8 seconds        ",
                                          "10 seconds       ", "Error            "};
const char* const alert_duration_texts[] = {"4 seconds        ", "6 seconds        ", "8 seconds        ",
                                            "10 seconds       ", "Error            "};
// Takes the length from the array itself, so the size includes the closing error entry that
// choice_text falls back on.
template <size_t N>
constexpr ChoiceList list_of(const char* const (&texts)[N]) {
  return {texts, static_cast<int>(N)};
}
}  // namespace

// These constants are visible to other files because the header declares them extern; a const
// object is otherwise local to its file.
const ChoiceList data_rate_list = list_of(data_rate_texts);
const ChoiceList protocol_list = list_of(protocol_texts);
const ChoiceList data_polarity_list = list_of(data_polarity_texts);
const ChoiceList disable_enable_list = list_of(disable_enable_texts);
const ChoiceList news_bank_list = list_of(news_bank_texts);
const ChoiceList news_error_list = list_of(news_error_texts);
const ChoiceList in_range_list = list_of(in_range_texts);
const ChoiceList reminder_timer_list = list_of(reminder_timer_texts);
const ChoiceList scroll_delay_list = list_of(scroll_delay_texts);
const ChoiceList alert_duration_list = list_of(alert_duration_texts);

const char* choice_text(const ChoiceList& list, int value) {
  // The last entry stands in for any value outside the list: a data_rate of 7 gives index 3,
  // "Error". The result is therefore never null.
  if (value < 0 || value >= list.size) value = list.size - 1;
  return list.texts[value];
}
