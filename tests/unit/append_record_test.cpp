// Appending a service log record: a record is reported written only once it
// is on the device.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/append_file.h"
#include "platform/posix/file_ops.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(AppendRecord, AFailedSyncIsReported) {
  const std::string dir = make_temp_dir("kpap-append-");
  const std::string path = dir + "/log.csv";
  const char header[] = "h\n", record[] = "r\n";
  ASSERT_TRUE(append_record(path.c_str(), header, 2, record, 2, false).ok());
  file_fault = {FILE_FSYNC, 1, EIO, FILE_ANY};
  PlatformResult appended = append_record(path.c_str(), header, 2, record, 2, false);
  EXPECT_EQ(file_fault.failed, FILE_FSYNC);
  file_fault = {};
  EXPECT_FALSE(appended.ok());
  EXPECT_NE(appended.text.find(std::strerror(EIO)), std::string::npos) << appended.text;
  std::filesystem::remove_all(dir);
}

}  // namespace
