// The reason text for a Windows error code from a file operation: the same
// words the other back ends give for the same failure.
#pragma once

#include <windows.h>

#include "platform/platform_result.h"

PlatformResult file_error(DWORD error);
