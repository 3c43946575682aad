// Forty kpap set of one settings file at once: each succeeds, the file is
// one of theirs, whole, and no temporary file is left beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/command_process.h"
#include "tests/e2e/fault_support.h"

namespace {

namespace fs = std::filesystem;

// Starts all the sets before waiting for the first, so that they compete for the file, and gives
// each its own capcode, so that the final content shows whose save it is.
TEST(ConcurrentSaves, FortySetsOfOneFileAllSucceed) {
  TempDir dir;
  std::string settings = dir.file("x.cfg");
  {
    PagerSim source;
    ASSERT_TRUE(sim_start(source, {"--mode", "service"}));
    CommandProcess read;
    ASSERT_TRUE(command_start(read, {"read", "-p", source.path, "-o", settings}, {{"KPAP_LOG", ""}}));
    ASSERT_TRUE(command_wait_exit(read));
    ASSERT_EQ(command_exit_status(read), 0) << read.err_text;
  }
  constexpr int SAVES = 40;
  std::vector<std::unique_ptr<CommandProcess>> runs;
  for (int n = 0; n < SAVES; ++n) {
    runs.push_back(std::make_unique<CommandProcess>());
    // Steps of 8 keep the remainder modulo 8 at 7: 1007 is 125 * 8 + 7, and the last, 1319, is 164
    // * 8 + 7. The text expected below can therefore end in (7) for every run.
    ASSERT_TRUE(command_start(*runs.back(), {"set", settings, "capcode_a=" + std::to_string(1007 + 8 * n)},
                              {{"KPAP_LOG", ""}}));
  }
  std::vector<std::string> written;
  for (int n = 0; n < SAVES; ++n) {
    CommandProcess& run = *runs[static_cast<size_t>(n)];
    command_close_input(run);
    ASSERT_TRUE(command_wait_exit(run));
    EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
    char capcode[16];
    // Run 0 gives "0001007 (7)", 11 characters and the terminator, which fits.
    std::snprintf(capcode, sizeof capcode, "%07d (7)", 1007 + 8 * n);
    written.push_back(capcode);
  }
  CommandProcess shown;
  ASSERT_TRUE(command_start(shown, {"show", settings}, {{"KPAP_LOG", ""}}));
  ASSERT_TRUE(command_wait_exit(shown));
  ASSERT_EQ(command_exit_status(shown), 0) << shown.err_text;
  int matching = 0;
  // Each search adds 1 or 0, so a total of 1 means that exactly one run's capcode is shown.
  for (const std::string& capcode : written) matching += shown.out_text.find(capcode) != std::string::npos;
  EXPECT_EQ(matching, 1) << shown.out_text;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

}  // namespace
