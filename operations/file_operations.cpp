// Loading and saving settings files: the file format and the file system's
// word, with the line left alone.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "operations/operations.h"
#include "settings/config_file.h"

namespace {

OperationResult file_result(ResultCode code, int error) {
  OperationResult r;
  r.code = code;
  if (code != ResultCode::ok && error != 0) std::snprintf(r.reason, sizeof r.reason, "%s", std::strerror(error));
  return r;
}

}  // namespace

OperationResult operation_load(const char* path, PagerSettings& record) {
  errno = 0;
  ResultCode code = load_file(path, record);
  return file_result(code, code == ResultCode::cannot_open ? errno : 0);
}

OperationResult operation_save(const char* path, const PagerSettings& record) {
  errno = 0;
  ResultCode code = save_file(path, record);
  return file_result(code, errno);
}
