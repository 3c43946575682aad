#include "platform/text_output.h"

// A terminal takes UTF-8 as it is.
void text_fputs(const char* text, FILE* stream) { std::fputs(text, stream); }
