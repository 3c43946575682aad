// A batch whose log fills up: the row whose lines cannot be written is said
// as programmed but not logged, with its ESID, and no further row starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/posix/file_ops.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/support/command_run.h"
#include "tests/support/environment.h"
#include "tests/support/fixture.h"
#include "tests/support/sim_peer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class BatchLogFull : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    dir = make_temp_dir("kpap-log-full-");
    log = dir + "/service-log.csv";
    plan = dir + "/fleet.csv";
    set_environment("KPAP_LOG", log.c_str());
    std::ofstream(plan, std::ios::binary) << "capcode_a,user_name\r\n1119,One\r\n1127,Two\r\n1135,Three\r\n"
                                             "1143,Four\r\n1151,Five\r\n";
    for (auto& p : pagers) p = std::make_unique<SignallingPeer>(false);
    virt_attach('1', pagers[0].get());  // the port opens before the first question
  }
  void TearDown() override {
    file_write_room = SIZE_MAX;
    set_environment("KPAP_LOG", "");
    fs::remove_all(dir);
    ProgramTest::TearDown();
  }
  std::string dir, log, plan;
  std::unique_ptr<SignallingPeer> pagers[5];
};

TEST_F(BatchLogFull, TheRowWhoseLinesDoNotFitStopsTheBatch) {
  // A pager for each Enter; before the third the log has room for a few bytes only.
  virt_operator_lines({"", "", "", "", ""}, [this](int index) {
    if (index == 2) file_write_room = 60;
    if (index < 5) virt_attach('1', pagers[index].get());
  });
  CommandRun r = kpap({"batch", plan});
  file_write_room = SIZE_MAX;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(pagers[2]->pager.banks_stored, 7);  // row 3 is on its pager
  EXPECT_NE(r.err.find("row 3 (capcode A 1135, Three): programmed but not logged (ESID "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device; the batch stops\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Pager 4 of 5"), std::string::npos) << r.err;  // no further row starts
  EXPECT_EQ(pagers[3]->pager.banks_stored, 0);
}

}  // namespace
