// The command line's text for the operator (UTF-8) onto standard output or
// standard error: on a console as the characters it spells, whatever the
// console's code page (which is never changed); into a file or a pipe as
// the bytes given. The standard functions' forms, so that a stream's error
// state still tells of a full disk.
#pragma once

#include <cstdio>

void text_fputs(const char* text, FILE* stream);
[[gnu::format(gnu_printf, 2, 3)]] void text_printf(FILE* stream, const char* format, ...);
