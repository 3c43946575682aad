// Text between the program (UTF-8) and the system's wide-character calls
// (UTF-16), so that a name of any characters reaches the file system whole.
#pragma once

#include <string>
#include <string_view>

// UTF-8 as UTF-16. Bytes that are no UTF-8 (a name typed in the system's
// code page) are taken in that code page instead.
std::wstring wide_text(std::string_view text);
// UTF-16 as UTF-8; length -1 up to the terminating NUL.
std::string utf8_text(const wchar_t* text, int length = -1);
