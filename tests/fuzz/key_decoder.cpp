// Any byte stream from the terminal, split into reads at fuzz-chosen points
// and with fuzz-chosen pauses, through the key decoder.
//
// The input is a list of reads, each a header byte and up to 15 bytes: the
// low four bits of the header are the read's length; the high four the pause
// before it: 0 to 7 a short pause (under the lone-Esc wait, though pauses
// with no byte between them add up), 8 to 11 a long one in which the keyboard
// wakes when the wait is over, 12 to 15 a long one slept through until the
// next read.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/keycodes.h"
#include "platform/terminal/key_decoder.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

constexpr uint8_t ESC = 0x1B;

struct Read {
  int64_t at_ms;
  std::vector<uint8_t> bytes;
  bool long_pause_before;
  bool wake_at_expiry;  // the keyboard resolves the sequence when its wait is over
};

std::vector<Read> parse_reads(const uint8_t* data, size_t size) {
  std::vector<Read> reads;
  int64_t now = 1000;
  int64_t last_byte = -1;  // the wait runs from the latest byte, not the latest read
  size_t i = 0;
  while (i < size) {
    uint8_t header = data[i++];
    int pause = header >> 4;
    now += pause < 8 ? pause * 12 : pause < 12 ? KEY_SEQUENCE_WAIT_MS + (pause - 8) * 50
                                               : KEY_SEQUENCE_WAIT_MS + (pause - 12) * 300;
    Read r;
    r.at_ms = now;
    r.long_pause_before = last_byte >= 0 && now - last_byte >= KEY_SEQUENCE_WAIT_MS;
    r.wake_at_expiry = r.long_pause_before && pause >= 8 && pause < 12;
    size_t length = header & 0x0F;
    for (size_t k = 0; k < length && i < size; ++k) r.bytes.push_back(data[i++]);
    if (!r.bytes.empty()) last_byte = now;
    reads.push_back(r);
  }
  return reads;
}

// Room for exactly the most one call may give, on the heap, so that one key
// more is an overflow AddressSanitizer sees.
KeyCode* key_buffer() {
  static std::unique_ptr<KeyCode[]> keys(new KeyCode[KEY_DECODE_MAX]);
  return keys.get();
}

void take(std::vector<KeyCode>& out, int count) {
  if (count < 0 || count > KEY_DECODE_MAX) fuzz_fail("decoder reported an impossible number of keys");
  const KeyCode* keys = key_buffer();
  for (int i = 0; i < count; ++i) {
    if (keys[i] == KEY_NONE) fuzz_fail("decoder produced key code 0");
    out.push_back(keys[i]);
  }
}

// The keyboard's own end of a wait: once the wait is due, everything pending resolves.
void expire_when_due(KeyDecoder& d, int64_t now, std::vector<KeyCode>& out) {
  int wait = decode_wait_ms(d, now);
  if (wait < 0) return;
  if (wait > 0) {
    if (decode_expire(d, now + wait - 1, key_buffer()) != 0) fuzz_fail("a sequence resolved before its wait was over");
  }
  take(out, decode_expire(d, now + wait, key_buffer()));
  if (decode_wait_ms(d, now + wait) != -1) fuzz_fail("bytes still pending after their wait was over");
}

// As the terminal keyboard runs it: each byte of a read at the read's time,
// then a look for expired sequences; the stream ends with the wait running out.
std::vector<KeyCode> decode_reads(const std::vector<Read>& reads, const DecoderSetup& setup) {
  KeyDecoder d;
  decoder_reset(d, setup);
  std::vector<KeyCode> out;
  int64_t last = 0;
  for (const Read& r : reads) {
    if (r.long_pause_before && r.wake_at_expiry) expire_when_due(d, last, out);
    for (uint8_t b : r.bytes) take(out, decode_byte(d, b, r.at_ms, key_buffer()));
    take(out, decode_expire(d, r.at_ms, key_buffer()));
    last = r.at_ms;
  }
  expire_when_due(d, last, out);
  return out;
}

// The same bytes with each run between long pauses arriving as one read, at
// the time of the run's latest byte.
std::vector<KeyCode> decode_bursts(const std::vector<Read>& reads, const DecoderSetup& setup) {
  std::vector<Read> bursts;
  for (const Read& r : reads) {
    if (bursts.empty() || r.long_pause_before) {
      bursts.push_back(r);
      bursts.back().wake_at_expiry = false;
      continue;
    }
    Read& b = bursts.back();
    b.bytes.insert(b.bytes.end(), r.bytes.begin(), r.bytes.end());
    if (!r.bytes.empty()) b.at_ms = r.at_ms;
  }
  return decode_reads(bursts, setup);
}

// KEY_ESC may come only from an Esc byte that stood alone until its wait ran
// out or until another Esc, or from a sequence that names key 27 (the kitty
// protocol's Esc): never from an unknown sequence that starts with Esc.
size_t esc_allowance(const std::vector<Read>& reads) {
  std::vector<uint8_t> stream;
  std::vector<bool> pause_after;  // a long pause follows this byte
  for (const Read& r : reads) {
    if (r.long_pause_before && !pause_after.empty()) pause_after.back() = true;
    for (uint8_t b : r.bytes) {
      stream.push_back(b);
      pause_after.push_back(false);
    }
  }
  size_t allowed = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    bool last = i + 1 == stream.size();
    if (stream[i] == ESC && (last || pause_after[i] || stream[i + 1] == ESC)) ++allowed;
    if (!last && stream[i] == '2' && stream[i + 1] == '7') ++allowed;
  }
  return allowed;
}

std::string keys_text(const std::vector<KeyCode>& keys) {
  std::string s;
  char hex[8];
  for (KeyCode k : keys) {
    std::snprintf(hex, sizeof hex, "%04X ", k);
    s += hex;
  }
  return s;
}

// A one-byte locale's keys: every other byte a character of the PC set.
const KeyCode* one_byte_keys() {
  static KeyCode keys[128];
  for (int i = 0; i < 128; ++i) keys[i] = i % 2 ? static_cast<KeyCode>(0x80 + i) : KEY_FOREIGN_CHAR;
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Read> reads = parse_reads(data, size);
  const DecoderSetup setups[] = {{}, {TerminalKind::linux_console, nullptr}, {TerminalKind::other, one_byte_keys()}};
  for (const DecoderSetup& setup : setups) {
    std::vector<KeyCode> split = decode_reads(reads, setup);
    std::vector<KeyCode> whole = decode_bursts(reads, setup);
    if (split != whole)
      fuzz_fail("keys depend on how a burst was split into reads", keys_text(split) + "| " + keys_text(whole));
    size_t escs = 0;
    for (KeyCode k : split) escs += k == KEY_ESC;
    if (escs > esc_allowance(reads)) fuzz_fail("Esc from a sequence that does not name it", keys_text(split));
  }
  return 0;
}
