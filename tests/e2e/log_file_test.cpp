// The service log's own file as the real kpap meets it: a log named under a
// directory that is not there, and a file system that fills up under it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <vector>

#include "tests/e2e/command_process.h"
#include "tests/e2e/fault_support.h"

namespace {

namespace fs = std::filesystem;

struct ReadRun {
  int status;
  std::string err;
};

ReadRun kpap_read(const std::string& port, const std::string& log) {
  CommandProcess run;
  EXPECT_TRUE(command_start(run, {"read", "-p", port}, {{"KPAP_LOG", log}}));
  command_close_input(run);
  EXPECT_TRUE(command_wait_exit(run));
  return {command_exit_status(run), run.err_text};
}

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

std::string text_of(const std::string& path) {
  Bytes bytes = file_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(LogFile, ANamedLogUnderAMissingDirectoryIsNotMade) {
  TempDir dir;
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  std::string log = dir.file("missing/deep/log.csv");
  ReadRun r = kpap_read(sim.path, log);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "kpap: service log " + log + ": No such file or directory (the operation goes on without it)\n");
  EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// A small tmpfs (where this test may mount one): the log's record that does
// not fit is cut short and reported with the system's reason; once there is
// room again, the next record starts on a line of its own.
TEST(LogFile, AFullFileSystemCutsARecordButGluesNothing) {
  TempDir dir;
  std::string mount_point = dir.file("fs");
  ASSERT_TRUE(fs::create_directory(mount_point));
  if (mount("kpap-test", mount_point.c_str(), "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point};

  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  std::string log = mount_point + "/log.csv", filler = mount_point + "/filler";
  ASSERT_EQ(kpap_read(sim.path, log).status, 0);
  // The log padded to 100 bytes short of its first page, then every other page taken.
  size_t size = fs::file_size(log);
  ASSERT_LT(size, 3996u);
  std::ofstream(log, std::ios::app | std::ios::binary) << std::string(3996 - size - 2, '#') << "\r\n";
  {
    std::ofstream fill(filler, std::ios::binary);
    std::string block(512, 'x');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
    }
  }

  ReadRun full = kpap_read(sim.path, log);
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.err, "kpap: service log " + log + ": No space left on device (the operation goes on without it)\n");
  std::string cut = text_of(log);
  EXPECT_EQ(cut.size(), 4096u);
  EXPECT_NE(cut.substr(cut.size() - 2), "\r\n");

  fs::remove(filler);
  ReadRun again = kpap_read(sim.path, log);
  EXPECT_EQ(again.err, "");
  std::vector<std::string> lines = crlf_lines(text_of(log));
  ASSERT_EQ(lines.size(), 5u);  // header, first read, padding, the read cut short, the last read
  EXPECT_EQ(lines[3].size(), 100u);
  EXPECT_EQ(lines[4].substr(lines[4].find(",command,")), lines[1].substr(lines[1].find(",command,")));
}

}  // namespace
