// Loading and saving settings files: the file format over the platform's
// file operations, with the line left alone.
#include <string>

#include "operations/operations.h"
#include "platform/files.h"
#include "settings/config_file.h"

namespace {

OperationResult file_result(ResultCode code, std::string reason = "") {
  OperationResult r;
  r.code = code;
  r.reason = std::move(reason);
  return r;
}

}  // namespace

// The file goes into a local buffer first, so a failed load returns before the parser is handed
// record.
OperationResult operation_load(const char* path, PagerSettings& record, FileNames names) {
  uint8_t stored[CONFIG_READ_BYTES];
  size_t length = 0;
  PlatformResult loaded = file_load(path, stored, sizeof stored, &length, names);
  if (!loaded.ok()) return file_result(ResultCode::cannot_open, loaded.text);
  // No reason is given here: the file was read, and the fault lies in its contents.
  if (!config_parse(stored, length, record)) return file_result(ResultCode::incompatible);
  return file_result(ResultCode::ok);
}

OperationResult operation_save(const char* path, const PagerSettings& record, FileNames names) {
  uint8_t stored[CONFIG_STORED_MAX];
  // The stored form is complete in memory before file_save is called, and only its length bytes
  // are written, not the whole buffer.
  int length = config_stored_form(record, stored);
  PlatformResult saved = file_save(path, stored, static_cast<size_t>(length), names);
  if (!saved.ok()) return file_result(ResultCode::cannot_create, saved.text);
  return file_result(ResultCode::ok);
}
