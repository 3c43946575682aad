// The service log's own file as the real kpap meets it: a log named under a
// directory that is not there, and a file system that fills up under a
// batch's log.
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

// --log and --no-log win over KPAP_LOG; together they are a usage error before any port is touched.
TEST(LogFile, TheCommandLinesChoiceWinsOverKpapLog) {
  TempDir dir;
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  std::string named = dir.file("named.csv"), chosen = dir.file("chosen.csv");
  const struct {
    std::vector<std::string> options;
    int status;
    bool named_written, chosen_written;
  } cases[] = {
      {{"--log", chosen}, 0, false, true},
      {{"--no-log"}, 0, false, false},
      {{"--log", chosen, "--no-log"}, 2, false, false},
      {{}, 0, true, false},
  };
  for (const auto& c : cases) {
    fs::remove(named);
    fs::remove(chosen);
    std::vector<std::string> args = {"read", "-p", c.status == 2 ? "/nonexistent" : sim.path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CommandProcess run;
    ASSERT_TRUE(command_start(run, args, {{"KPAP_LOG", named}}));
    command_close_input(run);
    ASSERT_TRUE(command_wait_exit(run));
    EXPECT_EQ(command_exit_status(run), c.status) << run.err_text;
    EXPECT_EQ(fs::exists(named), c.named_written) << c.options.size();
    EXPECT_EQ(fs::exists(chosen), c.chosen_written) << c.options.size();
    if (c.chosen_written) {
      EXPECT_NE(text_of(chosen).find(",read,0,"), std::string::npos) << text_of(chosen);
    }
  }
}

// A batch of two rows, its answers given at once, standard input then closed.
ReadRun kpap_batch(const std::string& plan, const std::string& port, const std::string& log, bool resume) {
  CommandProcess run;
  std::vector<std::string> args = {"batch", plan, "-p", port};
  if (resume) args.push_back("--resume");
  EXPECT_TRUE(command_start(run, args, {{"KPAP_LOG", log}}));
  command_send(run, "\nq\n");
  command_close_input(run);
  EXPECT_TRUE(command_wait_exit(run));
  return {command_exit_status(run), run.err_text};
}

// A small tmpfs (where this test may mount one) under the log of a batch: the
// row whose lines do not fit is cut short, said as programmed but not logged
// with the system's reason, and the batch stops; once there is room again the
// next record starts on a line of its own, and --resume passes over the row
// logged before the cut and programs the one whose lines were lost.
TEST(LogFile, AFullFileSystemCutsARecordButGluesNothingAndResumeGoesOn) {
  TempDir dir;
  std::string mount_point = dir.file("fs");
  ASSERT_TRUE(fs::create_directory(mount_point));
  if (mount("kpap-test", mount_point.c_str(), "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point};

  // Row 2 goes to a pager of its own: a batch writes no pager twice.
  PagerSim sim, second;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  ASSERT_TRUE(sim_start(second, {"--mode", "service", "--seed", "9"}));
  CommandProcess new_esid;
  ASSERT_TRUE(command_start(new_esid, {"esid", "-p", second.path}, {{"KPAP_LOG", ""}}));
  ASSERT_TRUE(command_wait_exit(new_esid));
  ASSERT_EQ(command_exit_status(new_esid), 0) << new_esid.err_text;
  std::string plan = dir.file("plan.csv");
  std::ofstream(plan, std::ios::binary) << "capcode_a,capcode_b,capcode_c\r\n1001,2001,3001\r\n1009,2009,3009\r\n";
  std::string log = mount_point + "/log.csv", filler = mount_point + "/filler";
  const std::string second_asked = "Pager 2 of 2 (capcode A 1009): connect it";
  ReadRun first = kpap_batch(plan, sim.path, log, false);
  ASSERT_EQ(first.status, 1) << first.err;  // row 1 done, then q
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

  ReadRun full = kpap_batch(plan, second.path, log, true);
  EXPECT_EQ(full.status, 1);  // row 2 written, but a batch stops without its log
  EXPECT_NE(full.err.find(second_asked), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("kpap: row 2 (capcode A 1009): programmed but not logged (ESID "), std::string::npos)
      << full.err;
  EXPECT_NE(full.err.find("): service log " + log + ": No space left on device; the batch stops\n"), std::string::npos)
      << full.err;
  std::string cut = text_of(log);
  EXPECT_EQ(cut.size(), 4096u);
  EXPECT_NE(cut.substr(cut.size() - 2), "\r\n");

  fs::remove(filler);
  ReadRun resumed = kpap_batch(plan, second.path, log, true);
  EXPECT_EQ(resumed.status, 0);
  EXPECT_NE(resumed.err.find("Pager 1 of 2 (capcode A 1001): done before, passed over"), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find(second_asked), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find("passed over (cut short or unreadable)"), std::string::npos) << resumed.err;
  EXPECT_EQ(resumed.err.find("No space left"), std::string::npos) << resumed.err;
  std::vector<std::string> lines = crlf_lines(text_of(log));
  size_t padding = 0;
  while (padding < lines.size() && lines[padding][0] != '#') ++padding;
  ASSERT_LT(padding + 2, lines.size());
  EXPECT_EQ(lines[padding + 1].size(), 100u);  // the record cut short, on its own line
  // The next record from its time on, as row 1's first one.
  EXPECT_EQ(lines[padding + 2].find(",command,"), lines[1].find(",command,")) << lines[padding + 2];
  EXPECT_EQ(service_log_lines(log).back()[3], "batch-row");

  ReadRun done = kpap_batch(plan, second.path, log, true);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.err.find("connect it"), std::string::npos) << done.err;
}

}  // namespace
