/*
 * Packs a settings record into the pager's option image and unpacks it again. encode_options
 * clears the image and builds it from the record alone; decode_options reads the same offsets
 * back, then calls decode_esid for the ESID, which encoding does not write. The two must change
 * together, though they are not exact mirrors: some bytes are fixed or derived on the way out and
 * ignored on the way in, and two flags are reset on decoding.
 */
#include "settings/option_codec.h"

#include <cstring>

#include "settings/pager_settings.h"

namespace {

// First byte of each address, which takes three: 4 to 6, 7 to 9, 10 to 12 and 13 to 15, ending
// just before the protocol byte 16.
constexpr int CAPCODE_BYTES[4] = {4, 7, 10, 13};
constexpr int32_t NO_ADDRESS = 9999999;

// The record's number for this choice, which the image holds as 7. The image's 6 names no choice
// and becomes the record's 7, so the two numberings must not be mixed.
constexpr int IN_RANGE_ALWAYS_ON = 6;
constexpr int IN_RANGE_ERROR = 7;

// A field other than 1 counts as off, so an odd value cannot spill into neighbouring bits.
uint8_t bit(int field, int position) { return field == 1 ? static_cast<uint8_t>(1 << position) : 0; }

int bit_of(uint8_t byte, int position) { return (byte >> position) & 1; }

int32_t capcode_of(const PagerSettings& s, int i) {
  const int32_t fields[4] = {s.capcode_a, s.capcode_b, s.capcode_c, s.capcode_d};
  return fields[i];
}

int32_t& capcode_field(PagerSettings& s, int i) {
  int32_t* fields[4] = {&s.capcode_a, &s.capcode_b, &s.capcode_c, &s.capcode_d};
  return *fields[i];
}

// Stores capcode / 8 in 18 bits, split 8, 8 and 2. Capcode 1234575 gives 154321, stored as 150,
// 180 and 64; the remainder 7 is not kept here.
void encode_address(uint8_t* image, int k, int32_t capcode) {
  uint32_t a = static_cast<uint32_t>(capcode / 8) & 0x3FFFF;
  image[k] = static_cast<uint8_t>(a >> 10);
  image[k + 1] = static_cast<uint8_t>(a >> 2);
  image[k + 2] = static_cast<uint8_t>((a & 3) << 6);
}

// The inverse: 150 * 1024 + 180 * 4 + 1 = 154321, times 8 plus frame 7 is 1234575. A value outside
// the capcode range becomes NO_ADDRESS.
int32_t decode_address(const uint8_t* image, int k, int frame) {
  int32_t a = image[k] * 1024 + image[k + 1] * 4 + (image[k + 2] >> 6);
  int32_t value = a * 8 + frame;
  return value < CAPCODE_LOWEST || value > CAPCODE_HIGHEST ? NO_ADDRESS : value;
}

}  // namespace

void encode_options(const PagerSettings& s, uint8_t* image) {
  // Bytes not assigned below, such as 22 to 27, go out as 0.
  std::memset(image, 0, IMAGE_BYTES);

  // opt_sixbit is stored twice: plus one, modulo 64, across bytes 1 and 2, and as it is across
  // bytes 2 and 3. For 21, m is 22: byte 1 gets 2, byte 2 gets 6 << 5 | 10 = 202, and byte 3 gets
  // bit 7. Decoding reads the plain copy alone.
  uint32_t m = static_cast<uint32_t>(s.opt_sixbit + 1) & 63;
  uint32_t six = static_cast<uint32_t>(s.opt_sixbit);
  // The low three bits come from capcode_a and serve all four addresses, so another capcode keeps
  // its value through a round trip only if its low three bits match.
  image[0] = static_cast<uint8_t>((s.data_rate == 0 ? 0x08 : 0) | (s.capcode_a & 7));
  image[1] = static_cast<uint8_t>((s.data_polarity == 0 ? 0x80 : 0) | bit(s.opt1_bit6, 6) | (m >> 3));
  image[2] = static_cast<uint8_t>(((m & 7) << 5) | ((six >> 1) & 0x1F));
  image[3] = static_cast<uint8_t>(((six & 1) << 7) | bit(s.opt3_bit6, 6) | ((s.opt3_bits54 & 3) << 4) |
                                  ((s.opt3_bits31 & 7) << 1));
  for (int i = 0; i < 4; ++i) encode_address(image, CAPCODE_BYTES[i], capcode_of(s, i));

  image[16] = static_cast<uint8_t>(((s.protocol_a & 3) << 6) | ((s.protocol_b & 3) << 4) |
                                   ((s.protocol_c & 3) << 2) | (s.protocol_d & 3));
  int in_range = s.in_range_timeout & 7;
  if (in_range == IN_RANGE_ALWAYS_ON) in_range = 7;
  image[17] = static_cast<uint8_t>(in_range << 5);
  image[18] = static_cast<uint8_t>(((s.opt18_bit7 == 1 || s.opt18_bit7 == 2) ? 0x80 : 0) | bit(s.opt18_bit6, 6) |
                                   bit(s.key_beep, 5) | bit(s.unread_reminder, 4) | bit(s.news_reception, 3) |
                                   bit(s.news_error_mode, 2) | bit(s.news_bank_mode, 1));
  image[19] = static_cast<uint8_t>(((s.scroll_delay & 3) << 6) | ((s.reminder_timer & 3) << 4) |
                                   ((s.alert_duration & 3) << 2) | 0x02);
  image[20] = static_cast<uint8_t>(s.security_command & 0x7F);
  image[21] = static_cast<uint8_t>(s.opt21);
  image[28] = 0xB3;
  image[29] = 0x8F;

  std::memcpy(image + 32, s.opt_block, 32);
  std::memcpy(image + 64, s.customer_name, NAME_LENGTH);
  std::memcpy(image + 80, s.user_name, NAME_LENGTH);

  // Words and the triple are stored high byte first.
  image[96] = static_cast<uint8_t>(s.opt_word_96 >> 8);
  image[97] = static_cast<uint8_t>(s.opt_word_96);
  image[98] = static_cast<uint8_t>(s.opt_word_98 >> 8);
  image[99] = static_cast<uint8_t>(s.opt_word_98);
  image[100] = static_cast<uint8_t>(s.opt_byte_100);
  image[101] = static_cast<uint8_t>(s.opt_byte_101);
  image[102] = static_cast<uint8_t>(s.opt_byte_102);
  image[103] = static_cast<uint8_t>(s.opt_byte_103);
  image[104] = static_cast<uint8_t>(s.opt_triple_104 >> 16);
  image[105] = static_cast<uint8_t>(s.opt_triple_104 >> 8);
  image[106] = static_cast<uint8_t>(s.opt_triple_104);
  image[107] = static_cast<uint8_t>(bit(s.rate_fixed, 7) | ((s.opt107_bits54 & 3) << 4));

  // Two frequency characters per byte, each as its offset from '.'.
  for (int i = 0; i < 4; ++i)
    image[108 + i] = static_cast<uint8_t>((s.frequency[2 * i] - '.') * 16 + (s.frequency[2 * i + 1] - '.'));
}

// Overwrites the record field by field and does not check the image as a whole; an unusable
// address or in-range code is replaced by its marker value.
void decode_options(PagerSettings& s, const uint8_t* image) {

  s.data_rate = bit_of(image[0], 3) ? 0 : 1;
  int frame = image[0] & 7;
  s.data_polarity = bit_of(image[1], 7) ? 0 : 1;
  s.opt1_bit6 = static_cast<int16_t>(bit_of(image[1], 6));
  s.opt_sixbit = (image[2] & 0x1F) * 2 + bit_of(image[3], 7);
  s.opt3_bit6 = static_cast<int16_t>(bit_of(image[3], 6));
  s.opt3_bits54 = static_cast<int16_t>((image[3] >> 4) & 3);
  s.opt3_bits31 = static_cast<int16_t>((image[3] >> 1) & 7);
  for (int i = 0; i < 4; ++i) capcode_field(s, i) = decode_address(image, CAPCODE_BYTES[i], frame);

  s.protocol_a = static_cast<int16_t>(image[16] >> 6);
  s.protocol_b = static_cast<int16_t>((image[16] >> 4) & 3);
  s.protocol_c = static_cast<int16_t>((image[16] >> 2) & 3);
  s.protocol_d = static_cast<int16_t>(image[16] & 3);

  int in_range = image[17] >> 5;
  if (in_range == 7)
    in_range = IN_RANGE_ALWAYS_ON;
  else if (in_range == 6)
    in_range = IN_RANGE_ERROR;  // a code that names no choice
  s.in_range_timeout = static_cast<int16_t>(in_range);

  s.key_beep = static_cast<int16_t>(bit_of(image[18], 5));
  s.unread_reminder = static_cast<int16_t>(bit_of(image[18], 4));
  s.news_reception = static_cast<int16_t>(bit_of(image[18], 3));
  s.news_error_mode = static_cast<int16_t>(bit_of(image[18], 2));
  s.news_bank_mode = static_cast<int16_t>(bit_of(image[18], 1));
  s.scroll_delay = static_cast<int16_t>(image[19] >> 6);
  s.reminder_timer = static_cast<int16_t>((image[19] >> 4) & 3);
  s.alert_duration = static_cast<int16_t>((image[19] >> 2) & 3);
  s.security_command = static_cast<int16_t>(image[20] & 0x7F);
  // The cast keeps the sign: 0xFF becomes -1, which encoding turns back into 0xFF.
  s.opt21 = static_cast<int8_t>(image[21]);

  std::memcpy(s.opt_block, image + 32, 32);
  std::memcpy(s.customer_name, image + 64, NAME_LENGTH);
  std::memcpy(s.user_name, image + 80, NAME_LENGTH);

  s.opt_word_96 = image[96] * 256 + image[97];
  s.opt_word_98 = image[98] * 256 + image[99];
  s.opt_byte_100 = image[100];
  s.opt_byte_101 = image[101];
  s.opt_byte_102 = image[102];
  s.opt_byte_103 = image[103];
  s.opt_triple_104 = image[104] * 65536 + image[105] * 256 + image[106];

  s.rate_fixed = static_cast<int16_t>(bit_of(image[107], 7));
  // Must come after byte 0 has set the rate to 0 or 1, as this bit overrides it. Encoding takes
  // the bit from rate_fixed, not from a data_rate of 2.
  if (s.rate_fixed == 1) s.data_rate = 2;
  s.opt107_bits54 = static_cast<int16_t>((image[107] >> 4) & 3);

  // Each half byte counts up from '.', so '0' is 2 and '9' is 11: 0xB4 gives "92".
  for (int i = 0; i < 4; ++i) {
    s.frequency[2 * i] = static_cast<uint8_t>((image[108 + i] >> 4) + '.');
    s.frequency[2 * i + 1] = static_cast<uint8_t>((image[108 + i] & 0x0F) + '.');
  }

  // The pager's bits 7 and 6 of byte 18 are not taken over, so the next write clears them.
  s.opt18_bit7 = 0;
  s.opt18_bit6 = 0;

  decode_esid(s, image, ESID_OFFSET);
}

// Reads ten bytes from start on, so the caller's buffer must reach that far.
void decode_esid(PagerSettings& record, const uint8_t* bytes, int start) {
  const uint8_t* e = bytes + start;
  // Seven BCD digits, lowest first; digits above 9 count with their weight.
  int32_t esid = 0;
  int32_t weight = 1;
  for (int i = 0; i < 7; ++i) {
    // Even digits are low halves, odd ones high: 21 43 65 07 (hex) gives 7654321. The high half of
    // the fourth byte is not read.
    int digit = i % 2 == 0 ? e[i / 2] & 0x0F : e[i / 2] >> 4;
    esid += digit * weight;
    weight *= 10;
  }
  record.esid = esid;
  record.esid_word = static_cast<int16_t>(static_cast<uint16_t>(e[4] | (e[5] << 8)));
  // The last four bytes are taken in reverse, e[9] first and e[6] last.
  for (int i = 0; i < 4; ++i) record.esid_bytes[i] = e[9 - i];
}
