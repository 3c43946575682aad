// kpap set -o with a signal during its save: the save finishes, and the
// command says that the file was saved before it ends with the signal's status.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/file_ops.h"
#include "platform/virtual/virtual_platform.h"
#include "settings/config_file.h"
#include "settings/pager_settings.h"
#include "tests/support/command_run.h"
#include "tests/support/fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class InterruptedSave : public ProgramTest {
 protected:
  // Each test gets its own directory holding startup.cfg, a valid config made from the defaults,
  // as input for the command.
  void SetUp() override {
    ProgramTest::SetUp();
    dir = make_temp_dir("kpap-save-");
    PagerSettings record{};
    load_defaults(record);
    uint8_t stored[CONFIG_STORED_MAX];
    int n = config_stored_form(record, stored);
    startup = dir + "/startup.cfg";
    // Only the n bytes of the stored form are written, not the whole buffer. The temporary stream
    // closes at the end of this statement, so the file is complete before a test reads it.
    std::ofstream(startup, std::ios::binary).write(reinterpret_cast<const char*>(stored), n);
  }
  void TearDown() override {
    // The hook is global and would otherwise raise the signal in later tests.
    file_step_hook = nullptr;
    fs::remove_all(dir);
    ProgramTest::TearDown();
  }
  std::string dir, startup;
};

TEST_F(InterruptedSave, ASignalDuringTheFinalSyncSaysTheFileWasSaved) {
  file_step_hook = [](FileStep step) {
    if (step == FILE_FSYNC) virt_interrupt(SIGTERM);
  };
  const std::string out = dir + "/out.cfg";
  CommandRun run = kpap({"set", startup, "capcode_a=1103", "-o", out});
  file_step_hook = nullptr;
  // SIGTERM is 15, yet the expected status is 130, not 128 + 15 = 143.
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.err, "kpap: saved; interrupted after the save\n");
  PagerSettings saved{};
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Stops here on a failed parse, since saved would then hold nothing worth comparing.
  ASSERT_TRUE(config_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), saved));
  EXPECT_EQ(saved.capcode_a, 1103);
  // The two entries are startup.cfg and out.cfg.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // no temporary file
}

}  // namespace
