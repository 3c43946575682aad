// The keyboard: key events from the console input, translated into a queue
// of KeyCodes. Every wait writes the screen first and then sleeps in one
// WaitForMultipleObjects on the console input, the port's pending read and
// the deadline.
#include <cstdint>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/windows/key_translate.h"
#include "platform/windows/windows_io.h"

namespace {

constexpr int QUEUE_SIZE = 64;

KeyCode queue[QUEUE_SIZE];
int queue_first = 0;
int queue_count = 0;

// A key that finds the queue full is lost, and the bell rings for it, as for
// a key typed into a PC's full keyboard buffer; a paste that loses thousands
// rings it once every LOST_KEY_BELL_MS.
constexpr int64_t LOST_KEY_BELL_MS = 50;
int64_t last_lost_key_bell = INT64_MIN;

void enqueue(KeyCode key, int times) {
  int i = 0;
  for (; i < times && queue_count < QUEUE_SIZE; ++i) queue[(queue_first + queue_count++) % QUEUE_SIZE] = key;
  if (i == times) return;
  int64_t now = clock_ms();
  if (last_lost_key_bell != INT64_MIN && now - last_lost_key_bell < LOST_KEY_BELL_MS) return;
  last_lost_key_bell = now;
  platform_bell();
}

// Takes every input event waiting; those that are no key (mouse, focus,
// buffer size) are dropped.
void read_keyboard() {
  if (take_interrupt_key()) enqueue(KEY_CTRL_B, 1);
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

// The translation's constants are the system's.
static_assert(vk::CLEAR == VK_CLEAR && vk::PRIOR == VK_PRIOR && vk::DELETE_ == VK_DELETE && vk::NUMPAD0 == VK_NUMPAD0);
static_assert(vk::DECIMAL == VK_DECIMAL && vk::DIVIDE == VK_DIVIDE && vk::F1 == VK_F1 && vk::F12 == VK_F12);
static_assert(vk::MENU == VK_MENU && vk::OEM_MINUS == VK_OEM_MINUS && vk::MULTIPLY == VK_MULTIPLY);
static_assert(console_state::RIGHT_ALT == RIGHT_ALT_PRESSED && console_state::LEFT_ALT == LEFT_ALT_PRESSED);
static_assert(console_state::RIGHT_CTRL == RIGHT_CTRL_PRESSED && console_state::LEFT_CTRL == LEFT_CTRL_PRESSED);
static_assert(console_state::SHIFT == SHIFT_PRESSED && console_state::NUMLOCK == NUMLOCK_ON);
static_assert(console_state::CAPSLOCK == CAPSLOCK_ON && console_state::ENHANCED == ENHANCED_KEY);

}  // namespace

// The program's own console buffer is always 80 x 25, so no key is ever
// refused for a screen too small to show.
void key_esc_quits(bool) {}

KeyCode key_peek() {
  read_keyboard();
  return queue_count ? queue[queue_first] : KEY_NONE;
}

void key_idle() {
  prepare_wait();
  for (read_keyboard(); queue_count == 0; read_keyboard()) wait_once(true, PortWait::nothing, -1);
}

KeyCode key_read() {
  key_idle();
  KeyCode key = queue[queue_first];
  queue_first = (queue_first + 1) % QUEUE_SIZE;
  --queue_count;
  return key;
}

int key_wait() { return key_char(key_read()); }

int key_echo() {
  uint8_t c = static_cast<uint8_t>(key_wait());
  screen_write(&c, 1, false, true, false);
  return c;
}

void wait_port_or_key(int timeout_ms, bool for_room) {
  prepare_wait();
  int64_t until = clock_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    read_keyboard();
    if (queue_count || (for_room ? port_has_room() : port_ready())) return;
    int64_t left = until - clock_ms();
    if (left <= 0) return;
    wait_once(true, for_room ? PortWait::room : PortWait::byte, static_cast<int>(left));
  }
}
