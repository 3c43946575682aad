// The reason text for a Windows error code from a file operation: the same
// words the other back ends give for the same failure.
#pragma once

#include <windows.h>

#include <cstddef>

void say_file_error(char* reason, size_t reason_size, DWORD error);
