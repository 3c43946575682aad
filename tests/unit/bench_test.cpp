// The bench on the virtual clock, in process: simulated pagers on virtual
// lines at 9600 bit/s, the stations' exchanges overlapping in the one thread.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/command_mode.h"
#include "link/protocol.h"
#include "platform/virtual/virtual_platform.h"
#include "settings/option_codec.h"
#include "settings/pager_settings.h"
#include "tests/support/command_run.h"
#include "tests/support/fixture.h"
#include "tests/support/program_state.h"
#include "tests/support/sim_peer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint64_t BYTE_US = 1042;  // 10 bits at 9600 bit/s

class BenchOnTheVirtualClock : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    dir = make_temp_dir("kpap-bench-virtual-");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    ProgramTest::TearDown();
  }

  struct Run {
    CommandRun result;
    uint64_t elapsed_us;
    std::set<int32_t> capcodes;  // capcode A of each pager afterwards
    int in_service = 0;          // pagers left in service mode
  };

  // A plan of as many rows as stations, each station a pager of its own;
  // the first pager sends Ctrl-C when it gets signal_on_byte.
  Run bench(int stations, int signal_on_byte = -1) {
    reset_program_state();
    virt_set_line_time_us(BYTE_US);
    std::string plan = dir + "/plan.csv";
    std::vector<std::unique_ptr<SignallingPeer>> peers;
    std::vector<std::string> words = {"batch", plan, "--auto"};
    for (int i = 0; i < stations; ++i) {
      peers.push_back(std::make_unique<SignallingPeer>());
      std::string device = "/dev/virtual" + std::to_string(i);
      virt_attach_device(device.c_str(), peers.back().get());
      words.push_back("-p");
      words.push_back(device);
    }
    std::ofstream out(plan);
    out << "capcode_a\n";
    for (int i = 0; i < stations; ++i) out << 1119 + 8 * i << "\n";
    out.close();
    peers[0]->signal_on_byte = signal_on_byte;
    uint64_t start = virt_now_us();
    Run run{kpap(words), virt_now_us() - start, {}};
    for (const auto& peer : peers) {
      PagerSettings record{};
      decode_options(record, peer->pager.memory);
      run.capcodes.insert(record.capcode_a);
      run.in_service += peer->pager.service_mode;
    }
    return run;
  }
  std::string dir;
};

TEST_F(BenchOnTheVirtualClock, FourStationsTakeAboutTheTimeOfOne) {
  Run one = bench(1);
  ASSERT_EQ(one.result.status, 0) << one.result.err;
  Run four = bench(4);
  ASSERT_EQ(four.result.status, 0) << four.result.err;
  EXPECT_EQ(four.capcodes, (std::set<int32_t>{1119, 1127, 1135, 1143}));  // each row on a pager of its own
  // The four exchanges overlap: a little more than one row's time, far from four.
  EXPECT_LT(four.elapsed_us, one.elapsed_us * 13 / 10) << one.elapsed_us << " us for one";
  EXPECT_NE(four.result.err.find("done 4, failed 0, retried 0, skipped 0, interrupted 0, left 0"), std::string::npos) << four.result.err;
}

}  // namespace

namespace {

// Ctrl-C while every station writes: each write and its read-back finish,
// each pager goes back to operation mode, and the run stops with 130.
TEST_F(BenchOnTheVirtualClock, CtrlCLetsEveryWriteUnderWayFinish) {
  Run run = bench(3, bank_command(BANK_WRITE, 3));
  EXPECT_EQ(run.result.status, 130) << run.result.err;
  EXPECT_EQ(run.capcodes, (std::set<int32_t>{1119, 1127, 1135})) << run.result.err;
  EXPECT_EQ(run.in_service, 0);
}

}  // namespace
