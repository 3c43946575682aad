// Turns a Windows console key event into the PC BIOS KeyCode the screens
// compare against. Keypad, function, cursor and editing keys are known by
// their virtual-key code; a character key by the character the layout made,
// given the scan code of that character on the US layout (so Ctrl-B is
// 0x3002 wherever the B key sits). Pure, and free of the Windows headers so
// that it builds and is tested on every system; the values below are the
// documented ones, checked against <windows.h> where that is compiled.
#pragma once

#include <cstdint>

#include "platform/keycodes.h"

// The fields of a KEY_EVENT_RECORD that decide the key.
struct ConsoleKeyEvent {
  bool key_down;
  uint16_t virtual_key;   // wVirtualKeyCode
  uint16_t virtual_scan;  // wVirtualScanCode, as the keyboard reported it
  uint16_t unit;          // uChar.UnicodeChar: one UTF-16 code unit, 0 for none
  uint32_t control_state; // dwControlKeyState
};

// dwControlKeyState bits.
namespace console_state {
constexpr uint32_t RIGHT_ALT = 0x0001;
constexpr uint32_t LEFT_ALT = 0x0002;
constexpr uint32_t RIGHT_CTRL = 0x0004;
constexpr uint32_t LEFT_CTRL = 0x0008;
constexpr uint32_t SHIFT = 0x0010;
constexpr uint32_t NUMLOCK = 0x0020;
constexpr uint32_t SCROLLLOCK = 0x0040;
constexpr uint32_t CAPSLOCK = 0x0080;
constexpr uint32_t ENHANCED = 0x0100;
}  // namespace console_state

// The virtual-key codes the translation tells apart.
namespace vk {
constexpr uint16_t BACK = 0x08, TAB = 0x09, CLEAR = 0x0C, RETURN = 0x0D;
constexpr uint16_t SHIFT = 0x10, CONTROL = 0x11, MENU = 0x12, PAUSE = 0x13, CAPITAL = 0x14;
constexpr uint16_t ESCAPE = 0x1B, SPACE = 0x20;
constexpr uint16_t PRIOR = 0x21, NEXT = 0x22, END = 0x23, HOME = 0x24;
constexpr uint16_t LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28;
constexpr uint16_t INSERT = 0x2D, DELETE_ = 0x2E;
constexpr uint16_t KEY_0 = 0x30, KEY_A = 0x41, KEY_Z = 0x5A;
constexpr uint16_t LWIN = 0x5B, RWIN = 0x5C, APPS = 0x5D;
constexpr uint16_t NUMPAD0 = 0x60, MULTIPLY = 0x6A, ADD = 0x6B, SEPARATOR = 0x6C;
constexpr uint16_t SUBTRACT = 0x6D, DECIMAL = 0x6E, DIVIDE = 0x6F;
constexpr uint16_t F1 = 0x70, F10 = 0x79, F11 = 0x7A, F12 = 0x7B;
constexpr uint16_t NUMLOCK = 0x90, SCROLL = 0x91;
constexpr uint16_t LSHIFT = 0xA0, RMENU = 0xA5;
constexpr uint16_t OEM_MINUS = 0xBD;
}  // namespace vk

// The key the event gives, or KEY_NONE for an event that is no key press of
// its own (a release, a modifier alone, a combination the PC has no code for).
// The one release that counts is Alt's after a character typed as Alt plus
// keypad digits: it carries the character.
KeyCode translate_key_event(const ConsoleKeyEvent& event);
