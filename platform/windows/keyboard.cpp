// The keyboard: key events from the console input, translated into a queue
// of KeyCodes. Every wait writes the screen first and then sleeps in one
// WaitForMultipleObjects on the console input, the port's pending read and
// the deadline. While the window is too small to show the screen, keys that
// would act on it unseen are refused (platform/unseen_keys.h).
#include <cstdint>

#include "platform/keyboard_waits.h"
#include "platform/platform.h"
#include "platform/unseen_keys.h"
#include "platform/windows/key_translate.h"
#include "platform/windows/windows_io.h"

namespace {

// A key event repeated times over (a key held down).
void enqueue(KeyCode key, int times) {
  if (!unseen_key_admitted(key, console_too_small())) return;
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

// Every input event waiting: the keys, and a change of the buffer's size.
void take_events() {
  console_events_take(console_input, [](const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      console_window_changed();
      unseen_keys_judge_waiting(console_too_small());
    }
    if (record.EventType != KEY_EVENT) return;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    ConsoleKeyEvent event{k.bKeyDown != FALSE, k.wVirtualKeyCode, k.wVirtualScanCode,
                          static_cast<uint16_t>(k.uChar.UnicodeChar), k.dwControlKeyState};
    KeyCode key = translate_key_event(event);
    if (key == KEY_CTRL_L) {
      console_repaint();  // the console's own key, as in a terminal: never the program's
      return;
    }
    if (key != KEY_NONE) enqueue(key, k.wRepeatCount > 0 ? k.wRepeatCount : 1);
  });
}

}  // namespace

// Takes every input event waiting: the keys, and a change of the buffer's
// size (the window's, where the buffer follows it); the others (mouse,
// focus) are dropped. The window is measured first, since a console whose
// buffer stays put tells of no change.
void keyboard_take() {
  if (console_input == nullptr) return;
  console_window_changed();
  unseen_keys_judge_waiting(console_too_small());
  take_events();
  unseen_keys_repeat_quit();
}

// A wait for a key alone, once the window was closed, ends the program: the
// operation that was under way has ended and been logged.
void keyboard_sleep(const PortWaitFor* waits, int count, int timeout_ms) {
  if (int signal_number = screens_ending(); signal_number && count == 0) screens_end_now(signal_number);
  wait_once(true, waits, count, timeout_ms);
}

void key_esc_quits(bool quits) { unseen_keys_set_esc_quits(quits); }
