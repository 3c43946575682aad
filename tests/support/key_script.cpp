#include "tests/support/key_script.h"

#include "platform/us_keyboard.h"
#include "platform/virtual/virtual_platform.h"

namespace {

// One second apart: longer than any beep or delay between two waits for a key.
constexpr uint64_t key_spacing_us = 1000000;
uint64_t last_key_us = 0;

void press_one(KeyCode key) {
  if (last_key_us < virt_now_us()) last_key_us = virt_now_us();
  last_key_us += key_spacing_us;
  virt_key_at(key, last_key_us);
}

}  // namespace

void press(std::initializer_list<KeyCode> keys) {
  for (KeyCode k : keys) press_one(k);
}

void press_text(const char* text) {
  for (; *text != '\0'; ++text) press_one(ascii_key_code(*text));
}

void type_ahead(const char* text) {
  for (; *text != '\0'; ++text) virt_key(ascii_key_code(*text));
}

// '\r', '\b' and '\x1b' stand for Enter, Backspace and Esc.
KeyCode ascii_key_code(char c) {
  switch (c) {
    case '\r': return KEY_ENTER;
    case '\b': return KEY_BACKSPACE;
    case '\x1b': return KEY_ESC;
    default: break;
  }
  return main_key_code(static_cast<uint8_t>(c));
}

std::vector<KeyCode> keys_of(const char* text) {
  std::vector<KeyCode> keys;
  for (; *text != '\0'; ++text) keys.push_back(ascii_key_code(*text));
  return keys;
}

std::string full_row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
