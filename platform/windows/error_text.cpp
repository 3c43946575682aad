/*
 * Turns a Windows error code into a failed PlatformResult by searching a small fixed table, with a
 * numbered text for codes outside it.
 */
#include "platform/windows/error_text.h"

#include <string>

namespace {

struct ErrorText {
  DWORD error;
  const char* text;
};

// Codes may share a text, as the code itself is passed on beside it; a second row for one code
// would never be reached.
constexpr ErrorText error_texts[] = {
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "No such file or directory"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_SHARING_VIOLATION, "in use by another program"},
    {ERROR_LOCK_VIOLATION, "in use by another program"},
    {ERROR_DISK_FULL, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, "No space left on device"},
    {ERROR_WRITE_PROTECT, "Read-only file system"},
    {ERROR_INVALID_NAME, "Invalid file name"},
    {ERROR_BAD_PATHNAME, "Invalid file name"},
    {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
    {ERROR_DIRECTORY, "Not a directory"},
    {ERROR_NOT_READY, "Drive not ready"},
    {ERROR_CRC, "Input/output error"},
    {ERROR_GEN_FAILURE, "Input/output error"},
};

}  // namespace

PlatformResult file_error(DWORD error) {
  for (const ErrorText& e : error_texts)
    if (e.error == error) return platform_failure(static_cast<int>(error), e.text);
  // Zero has no row either and becomes the failure "system error 0", so call this only after
  // something failed.
  return platform_failure(static_cast<int>(error), "system error " + std::to_string(error));
}
