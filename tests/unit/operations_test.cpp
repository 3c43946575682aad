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
#include "operations/failure_text.h"
#include "operations/operations.h"
#include "settings/pager_settings.h"
#include "tests/support/environment.h"
#include "tests/support/fixture.h"
#include "tests/support/observe.h"
#include "tests/support/sim_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// What a command line's observer would see.
struct Recorder : LinkObserver {
  // One string for each call, in the order the link reports, so a test can compare a whole run
  // with a list of plain texts.
  std::vector<std::string> events;
  void progress(ProgressCode code, int bank) override {
    events.push_back("progress " + std::to_string(static_cast<int>(code)) + " " + std::to_string(bank));
  }
  void outcome(ResultCode code, const char* reason) override {
    // The reason follows a space even when it is empty, so a good verdict reads "outcome 0 " with
    // the space at its end, and the expected lists must keep it. The pointer must not be null,
    // because it is appended to a std::string.
    events.push_back("outcome " + std::to_string(result_number(code)) + " " + reason);
  }
};

// Rows count from 1 to 25 and each must be exactly 80 spaces; one character left anywhere makes
// the result false.
bool screen_blank() {
  for (int row = 1; row <= 25; ++row)
    if (virt_row(row) != std::string(80, ' ')) return false;
  return true;
}

class Operations : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Taken off after the base set-up, and again after each reset_program_state() below, so that
    // the operations run with no observer unless the test sets its own.
    screen_link.observer = nullptr;
    sim_reset(peer.pager, false);
    // The user name sits at byte 80 and the customer name at byte 64. With 16 bytes to a bank
    // these are the starts of bank 5 (80 / 16) and bank 4 (64 / 16). Names are fixed in width,
    // padded with spaces, and compared with memcmp over NAME_LENGTH.
    std::memcpy(peer.pager.memory + 80, "PAGER USER NAME ", NAME_LENGTH);
    virt_attach('1', &peer);
    serial_init(screen_link);
    load_defaults(record);
  }
  SimPeer peer;
  PagerSettings record{};
  OptionImage image{};
};

TEST_F(Operations, AWholeSessionWithoutAScreen) {
  // Switching service mode on also reads the pager: the record held defaults until here, and the
  // name checked below comes from the pager's memory.
  OperationResult r = operation_service_on(session, record, image);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(peer.pager.service_mode);
  EXPECT_EQ(0, std::memcmp(record.user_name, "PAGER USER NAME ", NAME_LENGTH));

  // A second record is written, the first stays as it was read.
  PagerSettings other = record;
  std::memcpy(other.customer_name, "SECOND RECORD   ", NAME_LENGTH);
  // Copied before the write, so that a write that touched the wrong record would show in the
  // comparison of all its bytes.
  PagerSettings first = record;
  EXPECT_TRUE(operation_write(session, other, image).ok());
  EXPECT_EQ(0, std::memcmp(peer.pager.memory + 64, "SECOND RECORD   ", NAME_LENGTH));
  EXPECT_EQ(0, std::memcmp(&first, &record, sizeof record));

  int32_t old_esid = other.esid;
  EXPECT_TRUE(operation_generate_esid(session, other).ok());
  EXPECT_NE(other.esid, old_esid);
  // This record starts with the ESID from before the new one was generated, so it can match only
  // if the read fetched the new ESID from the pager.
  PagerSettings again = first;
  EXPECT_TRUE(operation_read(session, again, image).ok());
  EXPECT_EQ(again.esid, other.esid);  // what the pager now holds

  EXPECT_TRUE(operation_service_off(session).ok());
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
    // Read, write and service-on share this signature, which lets one table run all three.
    // Service-off and the ESID operation take other arguments and are tested elsewhere in the
    // file.
    OperationResult (*run)(Session&, PagerSettings&, OptionImage&);
    ResultCode code;
    // The bank at which the operation failed, or -1 when the failure belongs to no bank, as with a
    // refused service mode. For the corrupted byte 40 it is 40 / 16 = 2.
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
    screen_link.observer = nullptr;
    sim_reset(peer.pager, c.pager_service_mode);
    if (c.faults[0] != '\0') add_faults(peer, c.faults);
    virt_attach('1', &peer);
    serial_init(screen_link);
    // The record belongs to the fixture and outlives a turn of the loop, so it is filled afresh
    // for each case.
    load_defaults(record);
    PagerSettings before = record;
    OperationResult r = c.run(session, record, image);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.bank, c.bank);
    EXPECT_EQ(r.reason, "");
    // A failed operation leaves the caller's record as it was, byte for byte. This holds even for
    // the read that fails at bank 2, after banks 0 and 1 have been asked for: nothing is stored in
    // part.
    EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(virt_beeps(), 0);
  }

  // A port failure names the device.
  reset_program_state();
  screen_link.observer = nullptr;
  // No peer has been attached since the reset, so the port cannot be opened and the reason carries
  // the device with the system's text.
  OperationResult r = operation_read(session, record, image);
  EXPECT_EQ(r.code, ResultCode::serial_error);
  EXPECT_EQ(r.reason, "virtual COM1: No such file or directory");

  // The frame check sends nothing.
  virt_attach('1', &peer);
  // Capcodes one apart fall in different frames, which the write refuses. The peer is attached
  // first so that a byte sent by mistake would show up in the line's record.
  record.capcode_d = record.capcode_a + 1;
  EXPECT_EQ(operation_write(session, record, image).code, ResultCode::frame_mismatch);
  EXPECT_TRUE(virt_line('1').empty());
}

// The observer hears each step and the outcome, which is reported before the
// operation gives the line back.
TEST_F(Operations, TheObserverHearsTheStepsAndTheOutcomeWithTheLineHeld) {
  struct Holding : Recorder {
    std::vector<int> busy_at_outcome;
    void outcome(ResultCode code, const char* reason) override {
      // Notes the flag at the moment of the call, before passing the report on; after the
      // operation has returned it would already read 0.
      busy_at_outcome.push_back(link_busy);
      Recorder::outcome(code, reason);
    }
  } recorder;
  screen_link.observer = &recorder;
  sim_reset(peer.pager, true);
  add_faults(peer, "c6:nak");  // the read command of bank 3 is refused: NAK for a data byte
  EXPECT_FALSE(operation_read(session, record, image).ok());
  std::vector<std::string> expected = {"progress 1 0", "progress 6 0", "progress 6 1", "progress 6 2", "progress 6 3"};
  // Five steps and at least one outcome must be there. This has to be an ASSERT, since the next
  // line forms begin() + 5, which is invalid on a shorter list.
  ASSERT_GE(recorder.events.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(recorder.events.begin(), recorder.events.begin() + 5), expected);
  // rfind with position 0 tests only the start of the string, so the result's number and reason
  // are left open here.
  EXPECT_EQ(recorder.events.back().rfind("outcome ", 0), 0u);
  // Comparing with a list of one element checks two things: the outcome was reported once, and the
  // line was claimed at that time.
  EXPECT_EQ(recorder.busy_at_outcome, std::vector<int>{1});
  EXPECT_EQ(link_busy, 0);

  recorder.events.clear();
  recorder.busy_at_outcome.clear();
  EXPECT_TRUE(operation_service_off(session).ok());  // the verdict is told even when it is OK
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"progress 1 0", "progress 4 0", "outcome 0 "}));
  // The recorder is local to this test, so the link must let go of it before it is destroyed.
  screen_link.observer = nullptr;
}

// A wait broken off says why: the operator's stop of a run is neither a
// Ctrl-B nor a signal, on the command line and in the log alike.
TEST_F(Operations, AStopByTheOperatorIsSaidAsSuch) {
  struct Case {
    CancelCause cause;
    bool stopped;
    const char* logged;
  } cases[] = {
      {CancelCause::operator_stop, true, "stopped by the operator"},
      {CancelCause::operator_key, false, "\"Ctrl-B pressed, function terminated !\""},
      {CancelCause::signal, false, "interrupted"},
  };
  std::string dir = make_temp_dir("kpap-operations-");
  std::string log = dir + "/log.csv";
  set_environment("KPAP_LOG", log.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    // Each case starts without a log, so the row found below is its own and not one from the case
    // before.
    std::filesystem::remove(log);
    sim_reset(peer.pager, true);
    add_faults(peer, "delay=200");  // every reply is waited for
    // watch() takes a plain function, and only a lambda without captures converts to one. A static
    // variable can be read without a capture, so the cause is passed through it.
    static CancelCause cause;
    cause = c.cause;
    screen_link.cancel.watch([](void*) { return cause; }, nullptr);
    OperationResult r = operation_read(session, record, image);
    screen_link.cancel.watch(nullptr, nullptr);
    // All three causes end in the same code; only the stopped flag and the logged text tell them
    // apart.
    EXPECT_EQ(r.code, ResultCode::ctrl_b);
    EXPECT_EQ(r.stopped, c.stopped);
    EXPECT_EQ(result_message(r) == "stopped by the operator", c.stopped);
    std::ifstream in(log, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    size_t line = text.find(",read,2,");
    ASSERT_NE(line, std::string::npos) << text;
    // ",read,2," is eight characters long, so the reason must begin exactly at line + 8, as the
    // very next field. The Ctrl-B text is expected in quotes because it contains a comma, which
    // would otherwise split the CSV field.
    EXPECT_EQ(text.find(c.logged, line), line + 8) << text;
  }
  keep_no_service_log();
  std::filesystem::remove_all(dir);
}

TEST_F(Operations, FilesRoundTripAndRefuseWithTheirReason) {
  std::string dir = make_temp_dir("kpap-operations-");
  // A name set by the test, so the round trip is checked with more than the defaults.
  std::memcpy(record.user_name, "SAVED USER NAME ", NAME_LENGTH);
  EXPECT_TRUE(operation_save((dir + "/a.cfg").c_str(), record).ok());
  PagerSettings loaded{};
  EXPECT_TRUE(operation_load((dir + "/a.cfg").c_str(), loaded).ok());
  EXPECT_EQ(0, std::memcmp(&loaded, &record, sizeof record));

  OperationResult r = operation_load((dir + "/missing.cfg").c_str(), loaded);
  EXPECT_EQ(r.code, ResultCode::cannot_open);
  EXPECT_EQ(r.reason, "No such file or directory");
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before it is loaded.
  std::ofstream(dir + "/text.cfg") << "not a settings file\n";
  r = operation_load((dir + "/text.cfg").c_str(), loaded);
  EXPECT_EQ(r.code, ResultCode::incompatible);
  EXPECT_EQ(r.reason, "");
  // Neither of the two failed loads has changed the record that the good load filled.
  EXPECT_EQ(0, std::memcmp(&loaded, &record, sizeof record));
  r = operation_save((dir + "/no/such/dir.cfg").c_str(), record);
  EXPECT_EQ(r.code, ResultCode::cannot_create);
  EXPECT_NE(r.reason, "");
  EXPECT_TRUE(virt_line('1').empty());  // files never touch the line
  std::filesystem::remove_all(dir);
}

// What each operation leaves in the two flags that steer the keep-alive, from
// each state the flags can be in, and that every byte of its exchange went
// out with the line claimed.
TEST_F(Operations, EachOperationLeavesTheFlagsAsTheKeyLoopTableSays) {
  struct Watching : SimPeer {
    explicit Watching(bool in_service) : SimPeer(in_service) {}
    int unclaimed = 0;  // bytes that reached the pager with the line not claimed
    void on_byte(uint8_t byte, std::vector<PeerReply>& out) override {
      // Counted before the byte is handed on, so the flag is seen as it stood when the byte
      // arrived.
      if (!link_busy) ++unclaimed;
      SimPeer::on_byte(byte, out);
    }
  };
  enum class Op { read, read_failing, write, write_frames_differ, service_on, service_on_refused, service_off,
                  service_off_refused, esid, save_and_load, select_port };
  // Cannot be mistaken for a real expectation, since the flags are only expected to be 0 or 1.
  constexpr int SAME = -1;  // the flag as it was before
  struct Case {
    const char* what;
    Op op;
    const char* faults;
    int busy_after, service_after;
  } cases[] = {
      {"F3", Op::read, "", 0, SAME},
      {"F3 failing", Op::read_failing, "c6:nak", 0, SAME},
      {"F4", Op::write, "", 0, SAME},
      {"F4, frames differ", Op::write_frames_differ, "", 0, SAME},
      {"F5 accepted", Op::service_on, "", 0, 1},
      {"F5 refused", Op::service_on_refused, "05:nak:1x3", 1, SAME},
      {"F6", Op::service_off, "", 1, 0},
      {"F6 refused", Op::service_off_refused, "04:nak", 1, 0},
      {"ESID", Op::esid, "", 0, SAME},
      {"F2 then F1", Op::save_and_load, "", SAME, SAME},
      {"F7", Op::select_port, "", SAME, SAME},
  };
  struct Start {
    uint16_t busy, service;
  } starts[] = {{1, 0}, {0, 1}, {1, 1}};  // start-up, service mode, a refused F5 in service mode
  std::string dir = make_temp_dir("kpap-operations-");
  for (const Case& c : cases) {
    for (const Start& start : starts) {
      SCOPED_TRACE(testing::Message() << c.what << " from link_busy " << start.busy << ", service_mode " << start.service);
      reset_program_state();
      screen_link.observer = nullptr;
      // Built anew for each of the 33 runs (11 cases from 3 starts), so the count of unclaimed
      // bytes starts at 0. The pager itself is in service mode whatever the program's flag says.
      Watching pager(true);
      SimPeer other(true);
      if (*c.faults) add_faults(pager, c.faults);
      virt_attach('1', &pager);
      virt_attach('2', &other);
      serial_init(screen_link);
      load_defaults(record);
      // Set last before the operation, so that whatever the set-up left in the flags does not
      // matter.
      link_busy = start.busy;
      service_mode = start.service;
      switch (c.op) {
        case Op::read: EXPECT_TRUE(operation_read(session, record, image).ok()); break;
        case Op::read_failing: EXPECT_FALSE(operation_read(session, record, image).ok()); break;
        case Op::write: EXPECT_TRUE(operation_write(session, record, image).ok()); break;
        case Op::write_frames_differ:
          record.capcode_b = record.capcode_a + 1;
          EXPECT_EQ(operation_write(session, record, image).code, ResultCode::frame_mismatch);
          break;
        case Op::service_on: EXPECT_TRUE(operation_service_on(session, record, image).ok()); break;
        case Op::service_on_refused: EXPECT_FALSE(operation_service_on(session, record, image).ok()); break;
        case Op::service_off: EXPECT_TRUE(operation_service_off(session).ok()); break;
        case Op::service_off_refused: EXPECT_FALSE(operation_service_off(session).ok()); break;
        case Op::esid: EXPECT_TRUE(operation_generate_esid(session, record).ok()); break;
        case Op::save_and_load:
          EXPECT_TRUE(operation_save((dir + "/flags.cfg").c_str(), record).ok());
          EXPECT_TRUE(operation_load((dir + "/flags.cfg").c_str(), record).ok());
          EXPECT_TRUE(virt_line('1').empty());
          break;
        case Op::select_port:
          operation_select_port(session, port_device('2'));
          EXPECT_TRUE(virt_line('1').empty());
          EXPECT_TRUE(virt_line('2').empty());
          break;
      }
      // A refused F5 from busy 0, service 1 must end at busy 1 and service 1, which is the third
      // start. F7 has SAME for both, so from that same start it must end at 0 and 1 again.
      EXPECT_EQ(link_busy, c.busy_after == SAME ? start.busy : c.busy_after);
      EXPECT_EQ(service_mode, c.service_after == SAME ? start.service : c.service_after);
      EXPECT_EQ(pager.unclaimed, 0);
      // Both peers end with this turn of the loop, so the lines must not keep pointers to them.
      virt_attach('1', nullptr);
      virt_attach('2', nullptr);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
