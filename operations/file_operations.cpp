// Loading and saving settings files: the file format over the platform's
// file operations, with the line left alone.
#include <cstdio>

#include "operations/operations.h"
#include "platform/files.h"
#include "settings/config_file.h"

namespace {

OperationResult file_result(ResultCode code, const char* reason = "") {
  OperationResult r;
  r.code = code;
  std::snprintf(r.reason, sizeof r.reason, "%s", reason);
  return r;
}

}  // namespace

OperationResult operation_load(const char* path, PagerSettings& record, FileNames names) {
  uint8_t stored[CONFIG_READ_BYTES];
  size_t length = 0;
  char reason[FILE_REASON_SIZE];
  if (!file_load(path, stored, sizeof stored, &length, reason, names)) return file_result(ResultCode::cannot_open, reason);
  if (!config_parse(stored, length, record)) return file_result(ResultCode::incompatible);
  return file_result(ResultCode::ok);
}

OperationResult operation_save(const char* path, const PagerSettings& record, FileNames names) {
  uint8_t stored[CONFIG_STORED_MAX];
  int length = config_stored_form(record, stored);
  char reason[FILE_REASON_SIZE];
  if (!file_save(path, stored, static_cast<size_t>(length), reason, names)) return file_result(ResultCode::cannot_create, reason);
  return file_result(ResultCode::ok);
}
