// The service log's file on Windows: made with its header, grown by whole
// records, refused where a device or a file is in the way.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/append_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr char HEADER[] = "time,operation\r\n";

std::string append(const std::string& path, const std::string& record) {
  PlatformResult appended = append_record(path.c_str(), HEADER, sizeof HEADER - 1, record.data(), record.size(), true);
  return appended.ok() ? "ok" : appended.text;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WindowsLog, ANewLogStartsWithItsHeaderAndGrowsByWholeRecords) {
  std::string dir = make_temp_dir("kpap-log-");
  std::string log = (fs::path(dir) / "state" / "kpap" / "service-log.csv").string();
  EXPECT_EQ(append(log, "1,read\r\n"), "ok");
  EXPECT_EQ(append(log, "2,write\r\n"), "ok");
  EXPECT_EQ(contents(log), std::string(HEADER) + "1,read\r\n2,write\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(log).parent_path()), fs::directory_iterator{}), 1);
  fs::remove_all(dir);
}

TEST(WindowsLog, ARecordCutShortIsEndedBeforeTheNext) {
  std::string dir = make_temp_dir("kpap-log-");
  std::string log = (fs::path(dir) / "log.csv").string();
  std::ofstream(log, std::ios::binary) << HEADER << "1,re";  // a full disk cut it
  EXPECT_EQ(append(log, "2,write\r\n"), "ok");
  EXPECT_EQ(contents(log), std::string(HEADER) + "1,re\r\n2,write\r\n");
  fs::remove_all(dir);
}

// A log named in a directory that is not there gets none made.
TEST(WindowsLog, OnlyTheDefaultLogGetsItsDirectoriesMade) {
  std::string dir = make_temp_dir("kpap-log-");
  std::string log = (fs::path(dir) / "missing" / "log.csv").string();
  PlatformResult appended = append_record(log.c_str(), HEADER, sizeof HEADER - 1, "1\r\n", 3, false);
  EXPECT_FALSE(appended.ok());
  EXPECT_FALSE(fs::exists(fs::path(dir) / "missing"));
  fs::remove_all(dir);
}

TEST(WindowsLog, WhatIsInTheWayIsNamed) {
  std::string dir = make_temp_dir("kpap-log-");
  std::ofstream((fs::path(dir) / "file").string()) << "in the way";
  EXPECT_EQ(append((fs::path(dir) / "file" / "log.csv").string(), "1\r\n"), "Not a directory");
  EXPECT_EQ(append((fs::path(dir) / "COM1.csv").string(), "1\r\n"), "a device name, not a file");
  // NUL keeps nothing, and says nothing: the log turned off.
  EXPECT_EQ(append("NUL", "1\r\n"), "ok");
  fs::remove_all(dir);
}

TEST(WindowsLog, LocalTimeWithItsOffset) {
  char text[32];
  local_time_iso8601(text);
  std::string t = text;
  ASSERT_EQ(t.size(), 29u) << t;  // 2026-12-24T04:05:06.789+01:00
  EXPECT_EQ(t[10], 'T');
  EXPECT_EQ(t[19], '.');
  EXPECT_TRUE(t[23] == '+' || t[23] == '-') << t;
  EXPECT_EQ(t[26], ':');
}

}  // namespace
