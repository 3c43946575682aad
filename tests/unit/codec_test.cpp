/*
 * Checks the conversion between the settings record and the pager's byte image in both directions.
 * The tests work on the program-wide settings record, which the fixture puts back to the start-up
 * values before each test, so a test changes just the fields it is about. Some encode and look at
 * single bytes, others alter a copy of the start-up image and decode it, and several then convert
 * back to see which values survive. The worked start-up image is the fixed point that ties both
 * directions to known bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/program_state.h"
#include "settings/option_codec.h"
#include "settings/pager_settings.h"

namespace {

// The image of the start-up record, bank by bank.
const uint8_t startup_image[IMAGE_BYTES] = {
    0x07, 0x02, 0xCA, 0x92, 0x00, 0x22, 0x80, 0x0C, 0x57, 0x80, 0x18, 0x8C, 0x80, 0x18, 0x8C, 0x80,  //
    0xFF, 0x80, 0x20, 0x8A, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB3, 0x8F, 0x00, 0x00,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                  //
    ' ', ' ', ' ', ' ', 'V', 'A', 'R', 'O', 'D', 'Y', 'N', 'E', ' ', ' ', ' ', ' ',                  //
    ' ', ' ', 'K', 'E', 'S', 'T', 'R', 'E', 'L', 'W', 'A', 'V', 'E', ' ', ' ', ' ',                  //
    0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x20, 0x6A, 0x97,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                  //
};

// Fills the global record, on which the tests work, and returns a copy of it. Clearing it first
// removes what an earlier test left in fields that load_defaults might not set.
PagerSettings startup_record() {
  settings = PagerSettings{};
  load_defaults(settings);
  return settings;
}

// Compares the serialized forms and not the structs, because padding between the fields may differ
// in records that are equal.
bool same_record(const PagerSettings& a, const PagerSettings& b) {
  uint8_t x[SETTINGS_BYTES], y[SETTINGS_BYTES];
  settings_to_bytes(a, x);
  settings_to_bytes(b, y);
  return std::memcmp(x, y, SETTINGS_BYTES) == 0;
}

class Codec : public ::testing::Test {
 protected:
  void SetUp() override { startup_record(); }
  // Has no defined contents until a test encodes into it or fills it.
  uint8_t image[IMAGE_BYTES];
};

TEST_F(Codec, EncodesTheStartUpRecordAsTheWorkedExample) {
  encode_options(settings, image);
  for (int i = 0; i < IMAGE_BYTES; ++i) EXPECT_EQ(image[i], startup_image[i]) << "byte " << i;
}

TEST_F(Codec, DecodesTheWorkedExampleBackToTheStartUpRecord) {
  PagerSettings expected = settings;
  // The fill value makes a field that the decoder forgets stand out, since it would keep 0x5A
  // bytes and differ from the start-up record.
  std::memset(&settings, 0x5A, sizeof settings);
  // Fields the image does not carry keep their values; give them the start-up ones.
  settings.address_flag_a = expected.address_flag_a;
  settings.address_flag_b = expected.address_flag_b;
  settings.address_flag_c = expected.address_flag_c;
  settings.address_flag_d = expected.address_flag_d;
  settings.spare_setting = expected.spare_setting;
  settings.spare_byte = expected.spare_byte;
  settings.opt_block[32] = expected.opt_block[32];
  settings.customer_name[16] = expected.customer_name[16];
  settings.user_name[16] = expected.user_name[16];
  std::memcpy(settings.frequency + 8, expected.frequency + 8, 3);

  decode_options(settings, startup_image);
  EXPECT_TRUE(same_record(settings, expected));
  EXPECT_EQ(settings.esid, 0);
  EXPECT_EQ(settings.esid_word, 0);
}

TEST_F(Codec, EncodingOverwritesEverythingAnEarlierImageHeld) {
  // Starting from set bits shows that the encoder writes the unused bytes as zeros and does not
  // just leave them. The ESID bank is cleared in the same way.
  std::memset(image, 0xFF, sizeof image);
  encode_options(settings, image);
  for (int i : {22, 23, 24, 25, 26, 27, 30, 31}) EXPECT_EQ(image[i], 0) << "byte " << i;
  EXPECT_EQ(image[28], 0xB3);
  EXPECT_EQ(image[29], 0x8F);
  for (int i = ESID_OFFSET; i < IMAGE_BYTES; ++i) EXPECT_EQ(image[i], 0) << "byte " << i;
}

TEST_F(Codec, AddressWithoutAddressBitsDecodesAs9999999) {
  uint8_t img[IMAGE_BYTES];
  std::memcpy(img, startup_image, sizeof img);
  img[4] = 0;
  img[5] = 0;
  img[6] = 0x3F;  // bits 5-0 are not address bits
  decode_options(settings, img);
  EXPECT_EQ(settings.capcode_a, 9999999);
  EXPECT_EQ(settings.capcode_b, 101111);  // decoded by itself, with frame 7
  EXPECT_EQ(settings.capcode_d, 201111);

  // 9999999 is encoded like any address: divided by 8, cut to 18 bits, frame 7.
  encode_options(settings, image);
  // 9999999 / 8 is 1249999, and its low 18 bits are 201423. Split over the three bytes this gives
  // 0xC4, 0xB3 and, from the last two bits, 0xC0.
  uint32_t a = (9999999 / 8) & 0x3FFFF;
  EXPECT_EQ(image[0] & 7, 7);
  EXPECT_EQ(image[4], static_cast<uint8_t>(a >> 10));
  EXPECT_EQ(image[5], static_cast<uint8_t>(a >> 2));
  EXPECT_EQ(image[6], static_cast<uint8_t>((a & 3) << 6));
}

TEST_F(Codec, EveryAddressTakesTheFrameOfCapcodeA) {
  // 2097151 is 262143 * 8 + 7, with all 18 address bits and all three frame bits set. Capcode B is
  // 1 * 8 + 0; its address 1 is stored, and with the frame 7 of capcode A it reads back as 8 + 7 =
  // 15.
  settings.capcode_a = 2097151;
  settings.capcode_b = 8;  // frame 0, not stored
  encode_options(settings, image);
  decode_options(settings, image);
  EXPECT_EQ(settings.capcode_a, 2097151);
  EXPECT_EQ(settings.capcode_b, 15);
}

TEST_F(Codec, InRangeTimeoutCodes) {
  struct Case {
    // The code sits in the top three bits of byte 17. Values from 6 up are written as code 7,
    // which reads back as 6, so 7 and 14 do not survive the round trip.
    int written, code, read_back;
  } cases[] = {{0, 0, 0}, {5, 5, 5}, {6, 7, 6}, {7, 7, 6}, {14, 7, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    settings.in_range_timeout = static_cast<int16_t>(c.written);
    encode_options(settings, image);
    EXPECT_EQ(image[17], c.code << 5);
    decode_options(settings, image);
    EXPECT_EQ(settings.in_range_timeout, c.read_back);
  }
  // A pager code 6 names no choice and shows the error entry.
  image[17] = 6 << 5;
  decode_options(settings, image);
  EXPECT_EQ(settings.in_range_timeout, 7);
  EXPECT_STREQ(choice_text(in_range_list, settings.in_range_timeout), "Error            ");
}

TEST_F(Codec, RateLockOverridesTheRateBit) {
  uint8_t img[IMAGE_BYTES];
  std::memcpy(img, startup_image, sizeof img);
  img[0] |= 0x08;    // 512 bps
  img[107] |= 0x80;  // rate fixed
  decode_options(settings, img);
  // The fixed-rate bit in byte 107 wins over the 512 bps bit in byte 0. Encoding then leaves the
  // 512 bps bit clear, so the image no longer holds both.
  EXPECT_EQ(settings.data_rate, 2);
  EXPECT_EQ(settings.rate_fixed, 1);
  encode_options(settings, image);
  EXPECT_EQ(image[107] & 0x80, 0x80);
  EXPECT_EQ(image[0] & 0x08, 0);

  // 2400 bps without the lock (only a configuration file gives it) is written as 1200.
  settings.rate_fixed = 0;
  encode_options(settings, image);
  EXPECT_EQ(image[0] & 0x08, 0);
  EXPECT_EQ(image[107] & 0x80, 0);
  decode_options(settings, image);
  EXPECT_EQ(settings.data_rate, 1);
}

TEST_F(Codec, SixBitOptionAtItsTop) {
  // 63 shifted left by 7 is 0x1F80, which spreads the six bits over two bytes: five end up in byte
  // 2 and the last one in bit 7 of byte 3.
  settings.opt_sixbit = 63;
  encode_options(settings, image);
  EXPECT_EQ(image[1] & 0x07, 0);
  EXPECT_EQ(image[2], 0x1F);
  EXPECT_EQ(image[3] & 0x80, 0x80);
  decode_options(settings, image);
  EXPECT_EQ(settings.opt_sixbit, 63);
}

TEST_F(Codec, FieldsAreCutToTheirBits) {
  // The values are too wide on purpose. 7 keeps its low two bits, 3; 0x12345 keeps 0x2345, high
  // byte first; 0x7ABCDEF keeps 0xABCDEF. In byte 18 the value 2 sets bit 7 but neither bit 6 nor
  // the key beep bit. opt21 is signed, so -1 is stored as 0xFF and comes back as -1.
  settings.protocol_a = 7;
  settings.security_command = 0xFF;
  settings.key_beep = 2;  // only 1 sets a bit
  settings.opt18_bit7 = 2;
  settings.opt18_bit6 = 2;
  settings.opt21 = -1;
  settings.opt_word_96 = 0x12345;
  settings.opt_triple_104 = 0x7ABCDEF;
  encode_options(settings, image);
  EXPECT_EQ(image[16] >> 6, 3);
  EXPECT_EQ(image[20], 0x7F);
  EXPECT_EQ(image[18], 0x80);
  EXPECT_EQ(image[21], 0xFF);
  EXPECT_EQ(image[96], 0x23);
  EXPECT_EQ(image[97], 0x45);
  EXPECT_EQ(image[104], 0xAB);
  EXPECT_EQ(image[106], 0xEF);
  decode_options(settings, image);
  EXPECT_EQ(settings.opt21, -1);
  EXPECT_EQ(settings.opt_word_96, 0x2345);
}

TEST_F(Codec, PagerBitsSevenAndSixOfByte18AreNotTakenOver) {
  uint8_t img[IMAGE_BYTES];
  std::memcpy(img, startup_image, sizeof img);
  img[18] |= 0xC0;
  // Set to 1 beforehand, so the zeros after decoding show that the decoder clears these fields and
  // does not just leave them.
  settings.opt18_bit7 = 1;
  settings.opt18_bit6 = 1;
  decode_options(settings, img);
  EXPECT_EQ(settings.opt18_bit7, 0);
  EXPECT_EQ(settings.opt18_bit6, 0);
  encode_options(settings, image);
  EXPECT_EQ(image[18] & 0xC0, 0);
}

TEST_F(Codec, NamesCarryAnyByte) {
  uint8_t img[IMAGE_BYTES];
  std::memcpy(img, startup_image, sizeof img);
  // Begins with a zero byte, at which a string copy would stop, so the names have to be copied by
  // length. The comparisons use memcmp for the same reason, and the byte after the sixteen stays
  // the terminator.
  const uint8_t odd[NAME_LENGTH] = {0x00, 0x1B, '[', '2', 'J', 0x07, 0x0A, 0x0D, 0x7F, 0x80, 0x9B, 0xFF, 0x16, 0x17, 0x15, 0x08};
  std::memcpy(img + 64, odd, NAME_LENGTH);
  std::memcpy(img + 80, odd, NAME_LENGTH);
  decode_options(settings, img);
  EXPECT_EQ(0, std::memcmp(settings.customer_name, odd, NAME_LENGTH));
  EXPECT_EQ(0, std::memcmp(settings.user_name, odd, NAME_LENGTH));
  EXPECT_EQ(settings.customer_name[16], 0);
  encode_options(settings, image);
  EXPECT_EQ(0, std::memcmp(image + 64, odd, NAME_LENGTH));
  EXPECT_EQ(0, std::memcmp(image + 80, odd, NAME_LENGTH));
}

TEST_F(Codec, FrequencyCharactersAreOffsetsFromThePoint) {
  uint8_t img[IMAGE_BYTES];
  std::memcpy(img, startup_image, sizeof img);
  // Each half of the byte is added to 0x2E, the code of the point: 0x2E + 0xF is 0x3D and 0x2E + 0
  // is the point itself. The start-up byte 0x4A gives '2' and '8' in this way.
  img[108] = 0xF0;
  decode_options(settings, img);
  EXPECT_EQ(settings.frequency[0], 0x3D);
  EXPECT_EQ(settings.frequency[1], '.');
  EXPECT_EQ(settings.frequency[8], 0);  // not changed
}

TEST_F(Codec, EsidFromBankBytes) {
  // The digits are stored lowest first, the low half of a byte before the high half, so 21 43 65
  // 07 reads as 7654321. The next two bytes form a signed word, low byte first: 0x9234 is 37428,
  // less 65536 is -28108. The four after them are kept in reverse order.
  const uint8_t bank[16] = {0x21, 0x43, 0x65, 0x07, 0x34, 0x92, 0x01, 0x02, 0x03, 0x04};
  decode_esid(settings, bank, 0);
  EXPECT_EQ(settings.esid, 7654321);
  EXPECT_EQ(settings.esid_word, -28108);
  const uint8_t reversed[4] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(0, std::memcmp(settings.esid_bytes, reversed, 4));

  // Digits above 9 count with their weight; the high half of e3 is not used.
  uint8_t img[IMAGE_BYTES] = {};
  std::memset(img + ESID_OFFSET, 0xFF, 16);
  decode_esid(settings, img, ESID_OFFSET);
  // Seven digits of 15 each: 15 * 1111111 = 16666665.
  EXPECT_EQ(settings.esid, 16666665);
  EXPECT_EQ(settings.esid_word, -1);
}

}  // namespace
