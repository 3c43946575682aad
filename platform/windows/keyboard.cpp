// The keyboard: key events from the console input, translated into a queue
// of KeyCodes. Every wait writes the screen first and then sleeps in one
// WaitForMultipleObjects on the console input, the port's pending read and
// the deadline.
#include <cstdint>

#include "platform/keyboard_waits.h"
#include "platform/platform.h"
#include "platform/windows/key_translate.h"
#include "platform/windows/windows_io.h"

namespace {

// A key event repeated times over (a key held down).
void enqueue(KeyCode key, int times) {
  int i = 0;
  while (i < times && key_queue.push(key)) ++i;
  if (i < times) lost_keys_bell();
}

// The translation's constants are the system's.
static_assert(vk::CLEAR == VK_CLEAR && vk::PRIOR == VK_PRIOR && vk::DELETE_ == VK_DELETE && vk::NUMPAD0 == VK_NUMPAD0);
static_assert(vk::DECIMAL == VK_DECIMAL && vk::DIVIDE == VK_DIVIDE && vk::F1 == VK_F1 && vk::F12 == VK_F12);
static_assert(vk::MENU == VK_MENU && vk::OEM_MINUS == VK_OEM_MINUS && vk::MULTIPLY == VK_MULTIPLY);
static_assert(console_state::RIGHT_ALT == RIGHT_ALT_PRESSED && console_state::LEFT_ALT == LEFT_ALT_PRESSED);
static_assert(console_state::RIGHT_CTRL == RIGHT_CTRL_PRESSED && console_state::LEFT_CTRL == LEFT_CTRL_PRESSED);
static_assert(console_state::SHIFT == SHIFT_PRESSED && console_state::NUMLOCK == NUMLOCK_ON);
static_assert(console_state::CAPSLOCK == CAPSLOCK_ON && console_state::ENHANCED == ENHANCED_KEY);

}  // namespace

// Takes every input event waiting; those that are no key (mouse, focus,
// buffer size) are dropped.
void keyboard_take() {
  if (console_input == nullptr) return;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(console_input, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(console_input, records, 64, &n) || n == 0) return;
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      ConsoleKeyEvent event{k.bKeyDown != FALSE, k.wVirtualKeyCode, k.wVirtualScanCode,
                            static_cast<uint16_t>(k.uChar.UnicodeChar), k.dwControlKeyState};
      KeyCode key = translate_key_event(event);
      if (key == KEY_CTRL_L) {
        console_repaint();  // the console's own key, as in a terminal: never the program's
        continue;
      }
      if (key != KEY_NONE) enqueue(key, k.wRepeatCount > 0 ? k.wRepeatCount : 1);
    }
  }
}

void keyboard_sleep(const PortWaitFor* waits, int count, int timeout_ms) { wait_once(true, waits, count, timeout_ms); }

// The program's own console buffer is always 80 x 25, so no key is ever
// refused for a screen too small to show.
void key_esc_quits(bool) {}
