// The command line's text for the operator (UTF-8) onto standard output or
// standard error: on a console as the characters it spells, whatever the
// console's code page (which is never changed); into a file or a pipe as
// the bytes given. The standard functions' forms, so that a stream's error
// state still tells of a full disk.
#pragma once

#include <cstdio>

// The format is checked as the C library's (gnu_printf: MinGW's own printf
// knows %zu); clang, which builds the fuzz targets, knows only printf.
#if defined(__clang__)
#define KPAP_PRINTF_CHECK(format_at, arguments_at) [[gnu::format(printf, format_at, arguments_at)]]
#else
#define KPAP_PRINTF_CHECK(format_at, arguments_at) [[gnu::format(gnu_printf, format_at, arguments_at)]]
#endif

void text_fputs(const char* text, FILE* stream);

// While on, text for standard output and standard error never holds the
// program up: what a pipe or terminal does not take at once is kept, in
// order, and written from the program's waits as it takes more. Turned off
// (at the end of a run) everything kept is written, however long it takes.
// A back end that cannot write without waiting writes as before.
void text_output_queue(bool on);
// Whether text for stream is kept, not yet taken by it.
bool text_output_pending(FILE* stream);
KPAP_PRINTF_CHECK(2, 3) void text_printf(FILE* stream, const char* format, ...);
