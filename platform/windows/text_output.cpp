#include "platform/text_output.h"

#include <windows.h>
#include <io.h>

#include <cstring>
#include <string>

// A console is given UTF-16: bytes would be read in its code page (437 in
// cmd.exe), which spells every name beyond ASCII wrongly.
void text_fputs(const char* text, FILE* stream) {
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
    std::fputs(text, stream);
    return;
  }
  std::fflush(stream);  // what went before, in its order
  int length = static_cast<int>(std::strlen(text));
  int units = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  if (units <= 0) return;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), units);
  DWORD written = 0;
  WriteConsoleW(console, wide.data(), static_cast<DWORD>(units), &written, nullptr);
}

// The console and pipes are written as they take it.
void text_output_queue(bool) {}

bool text_output_pending(FILE*) { return false; }
