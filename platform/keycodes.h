// PC BIOS keyboard codes: scan code in the high byte, character in the low byte.
#pragma once

#include <cstdint>

using KeyCode = uint16_t;

constexpr KeyCode KEY_NONE = 0x0000;
constexpr KeyCode KEY_ESC = 0x011B;
constexpr KeyCode KEY_ENTER = 0x1C0D;
constexpr KeyCode KEY_BACKSPACE = 0x0E08;
constexpr KeyCode KEY_TAB = 0x0F09;
constexpr KeyCode KEY_SPACE = 0x3920;
constexpr KeyCode KEY_CTRL_B = 0x3002;
constexpr KeyCode KEY_CTRL_L = 0x260C;  // the terminal's own key: repaints the screen

// A character typed that the PC set (code page 437) cannot hold: a code of
// its own that no routine takes, so every editor refuses it like an unlisted
// function key instead of storing a stand-in.
constexpr KeyCode KEY_FOREIGN_CHAR = 0xFF00;

constexpr KeyCode KEY_F1 = 0x3B00;
constexpr KeyCode KEY_F2 = 0x3C00;
constexpr KeyCode KEY_F3 = 0x3D00;
constexpr KeyCode KEY_F4 = 0x3E00;
constexpr KeyCode KEY_F5 = 0x3F00;
constexpr KeyCode KEY_F6 = 0x4000;
constexpr KeyCode KEY_F7 = 0x4100;
constexpr KeyCode KEY_F8 = 0x4200;
constexpr KeyCode KEY_F9 = 0x4300;
constexpr KeyCode KEY_F10 = 0x4400;
constexpr KeyCode KEY_F11 = 0x8500;
constexpr KeyCode KEY_F12 = 0x8600;

constexpr KeyCode KEY_HOME = 0x4700;
constexpr KeyCode KEY_UP = 0x4800;
constexpr KeyCode KEY_PGUP = 0x4900;
constexpr KeyCode KEY_LEFT = 0x4B00;
constexpr KeyCode KEY_RIGHT = 0x4D00;
constexpr KeyCode KEY_END = 0x4F00;
constexpr KeyCode KEY_DOWN = 0x5000;
constexpr KeyCode KEY_PGDN = 0x5100;
constexpr KeyCode KEY_INS = 0x5200;
constexpr KeyCode KEY_DEL = 0x5300;

// Numeric keypad digits with NumLock on.
constexpr KeyCode KEY_PAD_0 = 0x5230;
constexpr KeyCode KEY_PAD_1 = 0x4F31;
constexpr KeyCode KEY_PAD_2 = 0x5032;
constexpr KeyCode KEY_PAD_3 = 0x5133;
constexpr KeyCode KEY_PAD_4 = 0x4B34;
constexpr KeyCode KEY_PAD_5 = 0x4C35;
constexpr KeyCode KEY_PAD_6 = 0x4D36;
constexpr KeyCode KEY_PAD_7 = 0x4737;
constexpr KeyCode KEY_PAD_8 = 0x4838;
constexpr KeyCode KEY_PAD_9 = 0x4939;
constexpr KeyCode KEY_PAD_POINT = 0x532E;

constexpr uint8_t key_char(KeyCode k) { return static_cast<uint8_t>(k & 0xFF); }
constexpr uint8_t key_scan(KeyCode k) { return static_cast<uint8_t>(k >> 8); }
