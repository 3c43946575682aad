// The settings record: what the two settings pages show, what travels to
// and from the pager's option memory, and (as 199 little-endian bytes) what a
// configuration file stores.
#pragma once

#include <cstddef>
#include <cstdint>

struct PagerSettings {
  int16_t address_flag_a;
  int32_t capcode_a;
  int16_t address_flag_b;
  int32_t capcode_b;
  int16_t address_flag_c;
  int32_t capcode_c;
  int16_t address_flag_d;
  int32_t capcode_d;
  int16_t data_polarity;
  int16_t data_rate;
  int32_t opt_sixbit;
  int16_t opt1_bit6;
  int16_t opt107_bits54;
  int16_t rate_fixed;
  int16_t opt3_bit6;
  int16_t opt3_bits54;
  int16_t opt3_bits31;
  int16_t protocol_a;
  int16_t protocol_b;
  int16_t protocol_c;
  int16_t protocol_d;
  int16_t in_range_timeout;
  int16_t news_bank_mode;
  int16_t news_reception;
  int16_t news_error_mode;
  int16_t key_beep;
  int16_t opt18_bit7;
  int16_t opt18_bit6;
  int16_t scroll_delay;
  int16_t spare_setting;
  int16_t unread_reminder;
  int16_t alert_duration;
  int16_t reminder_timer;
  uint8_t opt_block[33];
  uint8_t customer_name[17];
  uint8_t user_name[17];
  int16_t security_command;
  int16_t opt21;
  int32_t opt_word_96;
  int32_t opt_word_98;
  int32_t opt_byte_100;
  int32_t opt_byte_101;
  int32_t opt_byte_102;
  int32_t opt_byte_103;
  int32_t opt_triple_104;
  uint8_t frequency[11];
  int32_t esid;
  int32_t esid_word;
  uint8_t esid_bytes[4];
  uint8_t spare_byte;
};

constexpr int SETTINGS_BYTES = 199;
constexpr int NAME_LENGTH = 16;
// The paging addresses a pager takes; the low three bits are the frame.
constexpr int32_t CAPCODE_LOWEST = 8;
constexpr int32_t CAPCODE_HIGHEST = 2097151;

// One field of the stored layout: its place in the 199 bytes and in the record.
struct SettingsField {
  const char* name;
  int offset;
  int size;
  size_t member;  // offsetof in PagerSettings
};
extern const SettingsField settings_layout[];
extern const int settings_layout_count;

// The record as its 199 stored bytes (little-endian, no padding), and back.
void settings_to_bytes(const PagerSettings& record, uint8_t bytes[SETTINGS_BYTES]);
void settings_from_bytes(PagerSettings& record, const uint8_t bytes[SETTINGS_BYTES]);

// The start-up record (every field), and what F8 resets.
void load_defaults(PagerSettings& record);
void use_defaults(PagerSettings& record);
void clear_opt_block(PagerSettings& record);
void default_customer_name(PagerSettings& record);
void default_user_name(PagerSettings& record);

// ---- Choice lists: 17-character texts, each list ending with its error entry.
constexpr int CHOICE_WIDTH = 17;
struct ChoiceList {
  const char* const* texts;
  int size;  // entries including the final "Error            "
};
extern const ChoiceList data_rate_list;
extern const ChoiceList protocol_list;
extern const ChoiceList data_polarity_list;
extern const ChoiceList disable_enable_list;
extern const ChoiceList news_bank_list;
extern const ChoiceList news_error_list;
extern const ChoiceList in_range_list;
extern const ChoiceList reminder_timer_list;
extern const ChoiceList scroll_delay_list;
extern const ChoiceList alert_duration_list;

// The text for a stored value; a value outside the list shows its error entry.
const char* choice_text(const ChoiceList& list, int value);
