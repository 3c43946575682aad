// The keys the bench presses, as an xterm sends them to kpap.
#pragma once

constexpr char KEYS_SPACE[] = " ";
constexpr char KEYS_LETTER[] = "X";
constexpr char KEYS_ESC[] = "\x1b";
constexpr char KEYS_DOWN[] = "\x1b[B";
constexpr char KEYS_PGDN[] = "\x1b[6~";
constexpr char KEYS_F3[] = "\x1bOR";
constexpr char KEYS_F4[] = "\x1bOS";
constexpr char KEYS_F5[] = "\x1b[15~";
constexpr char KEYS_F8[] = "\x1b[19~";
