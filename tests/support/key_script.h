// Keys as an operator types them: each one arrives only once the program
// waits for a key, so none is typed ahead of the one before.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/keycodes.h"

void press(std::initializer_list<KeyCode> keys);
void press_text(const char* text);
// All at once, already waiting before the program looks (typed ahead).
void type_ahead(const char* text);

// The key of a printable ASCII character on the main keyboard; in texts,
// '\r', '\b' and '\x1b' stand for Enter, Backspace and Esc.
KeyCode ascii_key_code(char c);
// The keys of a text, for a test that hands them on itself.
std::vector<KeyCode> keys_of(const char* text);

// text padded with blanks to a full 80-column row.
std::string full_row(const std::string& text);
