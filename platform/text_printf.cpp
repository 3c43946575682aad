/*
 * Formats in memory, measuring first, so that text_fputs gets one whole string.
 */
#include <cstdarg>
#include <string>

#include "platform/text_output.h"

void text_printf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses args up; the writing pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
    text_fputs(text.c_str(), stream);
  }
  va_end(again);
}
