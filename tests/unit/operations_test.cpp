// The operations as a front end without a screen runs them: records of its
// own, no observer or one of its own, no keys, and results that carry what a
// message needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/link.h"
#include "link/link_state.h"
#include "link/observer.h"
#include "link/protocol.h"
#include "operations/operations.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/observe.h"
#include "tests/support/sim_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// What a command line's observer would see.
struct Recorder : LinkObserver {
  std::vector<std::string> events;
  void progress(ProgressCode code, int bank) override {
    events.push_back("progress " + std::to_string(static_cast<int>(code)) + " " + std::to_string(bank));
  }
  void outcome(ResultCode code, const char* reason) override {
    events.push_back("outcome " + std::to_string(result_number(code)) + " " + reason);
  }
};

bool screen_blank() {
  for (int row = 1; row <= 25; ++row)
    if (virt_row(row) != std::string(80, ' ')) return false;
  return true;
}

class Operations : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    link_observe(nullptr);
    sim_reset(peer.pager, false);
    std::memcpy(peer.pager.memory + 80, "PAGER USER NAME ", NAME_LENGTH);
    virt_attach('1', &peer);
    serial_init();
    load_defaults(record);
  }
  SimPeer peer;
  PagerSettings record{};
  OptionImage image{};
};

TEST_F(Operations, AWholeSessionWithoutAScreen) {
  OperationResult r = operation_service_on(record, image);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(peer.pager.service_mode);
  EXPECT_EQ(0, std::memcmp(record.user_name, "PAGER USER NAME ", NAME_LENGTH));

  // A second record is written, the first stays as it was read.
  PagerSettings other = record;
  std::memcpy(other.customer_name, "SECOND RECORD   ", NAME_LENGTH);
  PagerSettings first = record;
  EXPECT_TRUE(operation_write(other, image).ok());
  EXPECT_EQ(0, std::memcmp(peer.pager.memory + 64, "SECOND RECORD   ", NAME_LENGTH));
  EXPECT_EQ(0, std::memcmp(&first, &record, sizeof record));

  int32_t old_esid = other.esid;
  EXPECT_TRUE(operation_generate_esid(other).ok());
  EXPECT_NE(other.esid, old_esid);
  PagerSettings again = first;
  EXPECT_TRUE(operation_read(again, image).ok());
  EXPECT_EQ(again.esid, other.esid);  // what the pager now holds

  EXPECT_TRUE(operation_service_off().ok());
  EXPECT_FALSE(peer.pager.service_mode);
  EXPECT_TRUE(screen_blank());
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_keys_waiting(), 0u);
}

TEST_F(Operations, FailuresCarryTheirCodeBankAndReason) {
  struct Case {
    const char* what;
    bool pager_service_mode;
    const char* faults;
    OperationResult (*run)(PagerSettings&, OptionImage&);
    ResultCode code;
    int bank;
  } cases[] = {
      {"read, operation mode", false, "", operation_read, ResultCode::not_in_service, -1},
      {"read, bank 2 silent", true, "silent-bank=2.5,15:silent", operation_read, ResultCode::nak_timeout, 2},
      {"write refused at bank 3", true, "a6:nak", operation_write, ResultCode::pager_refused, 3},
      {"read-back differs in bank 2", true, "corrupt=40", operation_write, ResultCode::verify_error, 2},
      {"read-back of bank 5 fails", true, "silent-bank=5.0,15:silent", operation_write, ResultCode::nak_timeout, 5},
      {"service mode refused", false, "05:nak", operation_service_on, ResultCode::enter_failed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    link_observe(nullptr);
    sim_reset(peer.pager, c.pager_service_mode);
    if (c.faults[0] != '\0') add_faults(peer, c.faults);
    virt_attach('1', &peer);
    serial_init();
    load_defaults(record);
    PagerSettings before = record;
    OperationResult r = c.run(record, image);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.bank, c.bank);
    EXPECT_STREQ(r.reason, "");
    EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(virt_beeps(), 0);
  }

  // A port failure names the device.
  reset_program_state();
  link_observe(nullptr);
  OperationResult r = operation_read(record, image);
  EXPECT_EQ(r.code, ResultCode::serial_error);
  EXPECT_STREQ(r.reason, "virtual COM1: No such file or directory");

  // The frame check sends nothing.
  virt_attach('1', &peer);
  record.capcode_d = record.capcode_a + 1;
  EXPECT_EQ(operation_write(record, image).code, ResultCode::frame_mismatch);
  EXPECT_TRUE(virt_line('1').empty());
}

// The observer hears each step and the outcome, which is reported before the
// operation gives the line back.
TEST_F(Operations, TheObserverHearsTheStepsAndTheOutcomeWithTheLineHeld) {
  struct Holding : Recorder {
    std::vector<int> busy_at_outcome;
    void outcome(ResultCode code, const char* reason) override {
      busy_at_outcome.push_back(link_busy);
      Recorder::outcome(code, reason);
    }
  } recorder;
  link_observe(&recorder);
  sim_reset(peer.pager, true);
  add_faults(peer, "c6:nak");  // the read command of bank 3 is refused: NAK for a data byte
  EXPECT_FALSE(operation_read(record, image).ok());
  std::vector<std::string> expected = {"progress 1 0", "progress 6 0", "progress 6 1", "progress 6 2", "progress 6 3"};
  ASSERT_GE(recorder.events.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(recorder.events.begin(), recorder.events.begin() + 5), expected);
  EXPECT_EQ(recorder.events.back().rfind("outcome ", 0), 0u);
  EXPECT_EQ(recorder.busy_at_outcome, std::vector<int>{1});
  EXPECT_EQ(link_busy, 0);

  recorder.events.clear();
  recorder.busy_at_outcome.clear();
  EXPECT_TRUE(operation_service_off().ok());  // the verdict is told even when it is OK
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"progress 1 0", "progress 4 0", "outcome 0 "}));
  link_observe(nullptr);
}

TEST_F(Operations, FilesRoundTripAndRefuseWithTheirReason) {
  std::string dir = make_temp_dir("kpap-operations-");
  std::memcpy(record.user_name, "SAVED USER NAME ", NAME_LENGTH);
  EXPECT_TRUE(operation_save((dir + "/a.cfg").c_str(), record).ok());
  PagerSettings loaded{};
  EXPECT_TRUE(operation_load((dir + "/a.cfg").c_str(), loaded).ok());
  EXPECT_EQ(0, std::memcmp(&loaded, &record, sizeof record));

  OperationResult r = operation_load((dir + "/missing.cfg").c_str(), loaded);
  EXPECT_EQ(r.code, ResultCode::cannot_open);
  EXPECT_STREQ(r.reason, "No such file or directory");
  std::ofstream(dir + "/text.cfg") << "not a settings file\n";
  r = operation_load((dir + "/text.cfg").c_str(), loaded);
  EXPECT_EQ(r.code, ResultCode::incompatible);
  EXPECT_STREQ(r.reason, "");
  EXPECT_EQ(0, std::memcmp(&loaded, &record, sizeof record));
  r = operation_save((dir + "/no/such/dir.cfg").c_str(), record);
  EXPECT_EQ(r.code, ResultCode::cannot_create);
  EXPECT_STRNE(r.reason, "");
  EXPECT_TRUE(virt_line('1').empty());  // files never touch the line
  std::filesystem::remove_all(dir);
}

}  // namespace
