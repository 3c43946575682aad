// --service and --contact-timeout against the simulated pager: once the pager
// took service mode it goes back to operation mode whatever failed after it;
// a silent pager costs the seconds asked for; and the simulator's bench mode.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/command_process.h"
#include "tests/e2e/fault_support.h"
#include "tests/e2e/harness.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

Result kpap(const std::vector<std::string>& args, const Environment& env = {}) {
  CommandProcess run;
  EXPECT_TRUE(command_start(run, args, env));
  command_close_input(run);
  EXPECT_TRUE(command_wait_exit(run, 60000));
  return {command_exit_status(run), run.out_text, run.err_text};
}

const std::string NOT_IN_SERVICE =
    "kpap: The pager is not in service mode. Please put it into service mode and retry! (code 5)\n";

// Whether the pager on path is in operation mode: a read there is refused.
bool in_operation_mode(const std::string& path) { return kpap({"read", "-p", path}).err == NOT_IN_SERVICE; }

// write --service writes the file's settings, not those F5 read from the pager.
TEST(ServiceOption, WriteWritesTheFileAndEsidEndsInOperationMode) {
  TempDir dir;
  PagerSim source;
  ASSERT_TRUE(sim_start(source, {"--mode", "service"}));
  std::string file = dir.file("unit.cfg"), memory = dir.file("pager.mem");
  ASSERT_EQ(kpap({"read", "-p", source.path, "-o", file}).status, 0);
  ASSERT_EQ(kpap({"set", file, "capcode_a=1999", "user_name=From the file"}).status, 0);
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--memory", memory}));
  Result write = kpap({"write", file, "-p", sim.path, "--service"});
  EXPECT_EQ(write.status, 0) << write.err;
  Bytes m = file_bytes(memory);
  ASSERT_EQ(m.size(), 128u);
  EXPECT_EQ(std::string(m.begin() + USER_NAME_AT, m.begin() + USER_NAME_AT + 13), "From the file");
  EXPECT_TRUE(in_operation_mode(sim.path));

  Result esid = kpap({"esid", "-p", sim.path, "--service", "--json"});
  EXPECT_EQ(esid.status, 0) << esid.err;
  EXPECT_NE(esid.out.find("\"esid\": "), std::string::npos) << esid.out;
  EXPECT_TRUE(in_operation_mode(sim.path));
}

// F5's own read fails after the pager took ENQ: service off all the same.
TEST(ServiceOption, AFailureAfterServiceModeStillEndsIt) {
  TempDir dir;
  std::string log = dir.file("log.csv");
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--fault", "silent-bank=2.5"}));
  Result read = kpap({"read", "-p", sim.path, "--service"}, {{"KPAP_LOG", log}});
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.err, "kpap: Error in reading options! (code 11)\n");
  EXPECT_TRUE(in_operation_mode(sim.path));
}

TEST(ContactTimeout, ASilentPagerCostsTheSecondsAskedFor) {
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--fault", "16:silent"}));
  auto start = std::chrono::steady_clock::now();
  Result read = kpap({"read", "-p", sim.path, "--contact-timeout", "2"});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.err, "kpap: Time out on receiving SYN word! (code 1)\n");
  EXPECT_LT(seconds, 6.0);
  for (const char* bad : {"0", "301", "2.5", "x"}) {
    Result refused = kpap({"read", "-p", sim.path, "--contact-timeout", bad});
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_NE(refused.err.find("takes whole seconds 1 to 300"), std::string::npos) << refused.err;
  }
}

// --next-pager: back in operation mode, the pager leaves the line for the
// gap, and another with an ESID of its own takes its place; the first one's
// follows the seed too, so no two simulators share any.
TEST(NextPager, EachReturnToOperationModeBringsANewPager) {
  std::vector<std::string> esids;
  for (const char* seed : {"1", "2"}) {
    PagerSim sim;
    ASSERT_TRUE(sim_start(sim, {"--next-pager", "--gap", "1500", "--seed", seed}));
    for (int pager = 0; pager < 3; ++pager) {
      ASSERT_EQ(kpap({"service", "on", "-p", sim.path}).status, 0);
      Result esid = kpap({"read", "-p", sim.path, "--json"});
      size_t at = esid.out.find("\"esid\": ");
      ASSERT_NE(at, std::string::npos) << esid.out;
      esids.push_back(esid.out.substr(at + 8, 7));
      ASSERT_EQ(kpap({"service", "off", "-p", sim.path}).status, 0);
      if (pager == 0) {
        // Nobody on the line during the gap.
        EXPECT_EQ(kpap({"service", "on", "-p", sim.path, "--contact-timeout", "1"}).err,
                  "kpap: Time out on receiving SYN word! (code 1)\n");
      }
      usleep(1600 * 1000);
    }
  }
  for (size_t i = 0; i < esids.size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_NE(esids[i], esids[j]) << i << " " << j;
}

}  // namespace
