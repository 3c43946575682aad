/*
 * Builds a key code from a scan code and the modifiers held: by base and offset for the function
 * keys, by table for the cursor block.
 */
#include "platform/pc_modifiers.h"

namespace {

constexpr KeyCode make_key(int scan, int ch) { return static_cast<KeyCode>((scan << 8) | ch); }

// The cursor and editing block: plain, with Ctrl, with Alt.
struct CursorKey {
  uint8_t scan, ctrl, alt;
};
constexpr CursorKey cursor_keys[] = {
    {0x47, 0x77, 0x97}, {0x48, 0x8D, 0x98}, {0x49, 0x84, 0x99}, {0x4B, 0x73, 0x9B},
    {0x4C, 0x8F, 0x4C}, {0x4D, 0x74, 0x9D}, {0x4F, 0x75, 0x9F}, {0x50, 0x91, 0xA0},
    {0x51, 0x76, 0xA1}, {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

}  // namespace

KeyCode pc_function_key(int n, PcModifiers m) {
  if (n <= 10) {
    int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
    return make_key(base + n - 1, 0);
  }
  // F11 and F12 have two codes to each modifier: Ctrl+F12 is 0x89 + 12 - 11 = 0x8A.
  int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
  return make_key(base + n - 11, 0);
}

KeyCode pc_cursor_key(int scan, PcModifiers m) {
  for (const CursorKey& c : cursor_keys)
    if (c.scan == scan) return make_key(m.alt ? c.alt : m.ctrl ? c.ctrl : c.scan, 0);
  return KEY_NONE;
}

KeyCode pc_alt_main_key(int scan) {
  // Scan code 0x02 gives 0x78, and so on up to 0x0D, which gives 0x83.
  if (scan >= 0x02 && scan <= 0x0D) return make_key(scan + 0x76, 0);
  if (scan == 0x39) return KEY_SPACE;
  return make_key(scan, 0);
}
