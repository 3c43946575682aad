// Any 128-byte option image (and any 16-byte ESID bank) decoded into the
// settings, both pages drawn from it, and the image encoded and decoded again.
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/program_state.h"
#include "settings/option_codec.h"
#include "settings/pager_settings.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

constexpr int32_t no_address = 9999999;
constexpr int in_range_error = 7;

// What decode_options must leave alone: the fields the image does not carry.
void check_untouched(const PagerSettings& before) {
  const PagerSettings& s = settings;
  bool same = s.address_flag_a == before.address_flag_a && s.address_flag_b == before.address_flag_b &&
              s.address_flag_c == before.address_flag_c && s.address_flag_d == before.address_flag_d &&
              s.spare_setting == before.spare_setting && s.spare_byte == before.spare_byte &&
              s.opt_block[32] == before.opt_block[32] && s.customer_name[NAME_LENGTH] == before.customer_name[NAME_LENGTH] &&
              s.user_name[NAME_LENGTH] == before.user_name[NAME_LENGTH] &&
              std::memcmp(s.frequency + 8, before.frequency + 8, 3) == 0;
  fuzz_check(same, "decode_options changed a field the image does not carry");
}

// Every decoded value is one that its field can show.
void check_ranges() {
  const PagerSettings& s = settings;
  for (int32_t c : {s.capcode_a, s.capcode_b, s.capcode_c, s.capcode_d})
    if (c != no_address && (c < 8 || c > 2097151)) fuzz_fail("decoded capcode out of range", std::to_string(c));
  int frame = -1;
  for (int32_t c : {s.capcode_a, s.capcode_b, s.capcode_c, s.capcode_d}) {
    if (c == no_address) continue;
    fuzz_check(frame < 0 || c % 8 == frame, "decoded addresses do not share the frame");
    frame = c % 8;
  }
  fuzz_check(s.in_range_timeout >= 0 && s.in_range_timeout <= in_range_error, "decoded in-range time-out");
  fuzz_check(s.data_rate >= 0 && s.data_rate <= 2 && (s.rate_fixed == 0) == (s.data_rate != 2), "decoded data rate");
  if (s.esid < 0 || s.esid > 16666665) fuzz_fail("decoded ESID", std::to_string(s.esid));
  fuzz_check(s.esid_word >= -32768 && s.esid_word <= 32767, "decoded ESID word");
  fuzz_check(s.opt18_bit7 == 0 && s.opt18_bit6 == 0, "bits 7 and 6 of byte 18 taken over");
}

// The fixed bytes of an encoded image, whatever the record held.
void check_encoded(const uint8_t* image) {
  fuzz_check(image[28] == 0xB3 && image[29] == 0x8F && (image[19] & 0x03) == 0x02, "fixed bytes of the image");
  for (int i : {22, 23, 24, 25, 26, 27, 30, 31})
    if (image[i] != 0) fuzz_fail("reserved byte of the image not 0", std::to_string(i));
  for (int i = ESID_OFFSET; i < IMAGE_BYTES; ++i) fuzz_check(image[i] == 0, "ESID bank of an encoded image not 0");
  fuzz_check((image[0] & 0xF0) == 0 && (image[1] & 0x38) == 0 && (image[3] & 0x01) == 0 && (image[17] & 0x1F) == 0 &&
                 (image[18] & 0x01) == 0,
             "a bit that is always 0 was set");
}

// The record decoded a second time must be the first one, except where the
// layout itself does not carry a value back: a missing address (whose marker
// also gives every address frame 7 when it stands in capcode A), the error
// entry of the in-range time-out, and the ESID that encoding leaves zero.
void check_round_trip(const PagerSettings& first) {
  PagerSettings expect = first;
  // The frame written is that of capcode A, the marker's 7 included.
  int frame = first.capcode_a % 8;
  for (int32_t PagerSettings::*c :
       {&PagerSettings::capcode_a, &PagerSettings::capcode_b, &PagerSettings::capcode_c, &PagerSettings::capcode_d})
    expect.*c = first.*c == no_address ? settings.*c : first.*c - first.*c % 8 + frame;
  if (first.in_range_timeout == in_range_error) expect.in_range_timeout = 6;
  expect.esid = 0;
  expect.esid_word = 0;
  std::memset(expect.esid_bytes, 0, sizeof expect.esid_bytes);
  if (!same_record(settings, expect)) fuzz_fail("encode then decode changed the record", first_difference(settings, expect));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_reset();
  OptionImage image{};
  std::memcpy(image, data, size < sizeof image ? size : sizeof image);
  uint8_t bank[BANK_BYTES] = {};
  if (size > sizeof image) std::memcpy(bank, data + sizeof image, size - sizeof image < sizeof bank ? size - sizeof image : sizeof bank);

  PagerSettings before = settings;
  decode_options(settings, image);
  check_untouched(before);
  check_ranges();
  draw_and_check_page(0);
  draw_and_check_page(1);

  // The ESID bank read on its own, as the ESID prompt does.
  PagerSettings decoded = settings;
  decode_esid(settings, bank, 0);
  check_ranges();
  PagerSettings esid_only = decoded;
  esid_only.esid = settings.esid;
  esid_only.esid_word = settings.esid_word;
  std::memcpy(esid_only.esid_bytes, settings.esid_bytes, sizeof esid_only.esid_bytes);
  fuzz_check(same_record(settings, esid_only), "decode_esid changed more than the ESID fields");
  draw_and_check_page(0);
  settings = decoded;

  OptionImage again;
  std::memset(again, 0xA5, sizeof again);  // nothing of an earlier image may survive
  encode_options(settings, again);
  check_encoded(again);
  decode_options(settings, again);
  check_round_trip(decoded);
  return 0;
}
