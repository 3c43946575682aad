// What a pager is said to hold after a write that ended unverified: read
// back when it answers, else by the banks known written, never a value that
// depends on a bank in doubt.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/link.h"
#include "operations/operations.h"
#include "operations/pager_after_write.h"
#include "settings/option_codec.h"
#include "settings/pager_settings.h"
#include "tests/support/environment.h"
#include "tests/support/fixture.h"
#include "tests/support/sim_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using Field = PagerAfterWrite::Field;

// The two records differ in capcodes A and B and in both names. The ESID and capcode C are equal
// in both, which is why the texts below give them without "(new)" or "(as before)".
struct Pagers {
  PagerSettings before{}, written{};
  OptionImage before_image{};
  Pagers() {
    load_defaults(before);
    before.esid = 2020000;
    // Short on purpose of the format: the text must show it with seven digits, as 0001111.
    before.capcode_a = 1111;
    std::memcpy(before.user_name, "BLANK           ", NAME_LENGTH);
    std::memcpy(before.customer_name, "OLD CUSTOMER    ", NAME_LENGTH);
    // Encoded once the old record is complete and before the new one is made, so the image belongs
    // to what the pager held before the write.
    encode_options(before, before_image);
    written = before;
    written.capcode_a = 1500047;
    written.capcode_b = 1500047;
    std::memcpy(written.customer_name, "FLEET           ", NAME_LENGTH);
    std::memcpy(written.user_name, "UNIT 06         ", NAME_LENGTH);
  }
};

// Builds the result of a write that broke off. Sent but not taken means the bank was refused and
// keeps its old bytes; sent and taken means it may hold anything; all_written means that the
// failure came later, during the read-back. Bank -1 with nothing sent stands for a contact that
// failed.
OperationResult failed_at(ResultCode code, int bank, bool sent, bool taken, bool all_written = false) {
  OperationResult r;
  r.code = code;
  r.bank = bank;
  r.stage.bank = bank;
  r.stage.command_sent = sent;
  r.stage.command_taken = taken;
  r.stage.all_written = all_written;
  return r;
}

TEST(PagerAfterWrite, ByBanksNamesOnlyWhatIsCertain) {
  struct Case {
    const char* what;
    OperationResult failure;
    // In the order of Field: capcodes A, B and C, then the customer name, then the user name. A
    // cut in bank 4 clears only the fourth entry, one in bank 5 only the fifth.
    bool known[Field::FIELD_COUNT];
    const char* text;
  } cases[] = {
      {"bank 2 refused: capcodes new, names as before", failed_at(ResultCode::pager_refused, 2, true, false),
       {true, true, true, true, true},
       "ESID 2020000, capcode A 1500047 (new), B 1500047 (new), C 0201111, customer [OLD CUSTOMER    ] (as before), "
       "user [BLANK           ] (as before)"},
      {"cut inside bank 0: every capcode unknown", failed_at(ResultCode::serial_error, 0, true, true),
       {false, false, false, true, true},
       "ESID 2020000, capcode A unknown, B unknown, C unknown, customer [OLD CUSTOMER    ] (as before), "
       "user [BLANK           ] (as before), bank 0 unknown"},
      {"cut inside bank 4: the customer name unknown", failed_at(ResultCode::serial_error, 4, true, true),
       {true, true, true, false, true},
       "ESID 2020000, capcode A 1500047 (new), B 1500047 (new), C 0201111, customer unknown, "
       "user [BLANK           ] (as before), bank 4 unknown"},
      {"cut inside bank 5: the user name unknown though its bank was unchanged elsewhere",
       failed_at(ResultCode::serial_error, 5, true, true), {true, true, true, true, false},
       "ESID 2020000, capcode A 1500047 (new), B 1500047 (new), C 0201111, customer [FLEET           ] (new), "
       "user unknown, bank 5 unknown"},
      {"read-back failed: all written, none verified", failed_at(ResultCode::serial_error, 3, true, true, true),
       {true, true, true, true, true},
       "ESID 2020000, capcode A 1500047 (new, not verified), B 1500047 (new, not verified), C 0201111, "
       "customer [FLEET           ] (new, not verified), user [UNIT 06         ] (new, not verified)"},
      {"contact failed: nothing written", failed_at(ResultCode::syn_timeout, -1, false, false),
       {true, true, true, true, true},
       "ESID 2020000, capcode A 0001111 (as before), B 0101111 (as before), C 0201111, "
       "customer [OLD CUSTOMER    ] (as before), user [BLANK           ] (as before)"},
  };
  Pagers p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Banks go out in ascending order, so those below the failed one are new and those above it
    // are old. A cut in bank 4 gives new capcodes, an unknown customer name, and the old user name
    // from bank 5.
    PagerAfterWrite held = pager_after_write_by_banks(c.failure, p.before, p.before_image, p.written);
    // This way of describing the pager gets no session and so cannot ask it anything.
    EXPECT_FALSE(held.read_back);
    for (int f = 0; f < Field::FIELD_COUNT; ++f) EXPECT_EQ(held.known[f], c.known[f]) << f;
    EXPECT_EQ(held.text, c.text);
    EXPECT_EQ(held.settings.esid, p.before.esid);
  }
}

// A bank in doubt whose old and new bytes agree is still in doubt: the pager
// may have broken off with anything in it.
TEST(PagerAfterWrite, ABankInDoubtIsUnknownEvenWhereOldAndNewAgree) {
  Pagers p;
  p.written = p.before;
  // The one difference between the records. It lies in a bank below 5, so it counts as written,
  // while the user name in bank 5 is the same in both and must still be unknown.
  p.written.capcode_c = 201119;
  PagerAfterWrite held = pager_after_write_by_banks(failed_at(ResultCode::serial_error, 5, true, true), p.before,
                                                    p.before_image, p.written);
  EXPECT_FALSE(held.known[Field::user_name]);
  EXPECT_TRUE(held.known[Field::capcode_c]);
  EXPECT_EQ(held.settings.capcode_c, 201119);
}

class ReadAfterWrite : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    dir = make_temp_dir("kpap-after-write-");
    log = dir + "/log.csv";
    set_environment("KPAP_LOG", log.c_str());
    screen_link.observer = nullptr;
  }
  void TearDown() override {
    // The log setting is dropped before its directory is deleted, and the base class is torn down
    // last, in reverse of the set-up.
    keep_no_service_log();
    std::filesystem::remove_all(dir);
    ProgramTest::TearDown();
  }
  // The pager read at service-on, then written with the faults of the script;
  // silent_after: the pager stops answering contacts after the write's own.
  PagerAfterWrite written_with(std::string faults, ResultCode expected, bool silent_after = false) {
    sim_reset(peer.pager, false);
    virt_attach('1', &peer);
    serial_init(screen_link);
    load_defaults(before);
    // Replaces the defaults in the record and fills the image with what the pager holds, which is
    // the "before" for the write.
    EXPECT_TRUE(operation_service_on(session, before, image).ok());
    esid = before.esid;
    // Added only after service mode is on, so that the faults hit the write and not the exchange
    // that prepares it.
    add_faults(peer, faults.c_str());
    written = before;
    written.capcode_a = 1500047;
    std::memcpy(written.user_name, "UNIT 06         ", NAME_LENGTH);
    // The write takes its record by reference and may change it, so it gets a copy; the intended
    // values stay intact for the description afterwards. It also gets an image of its own, which
    // leaves the one from before the write alone.
    PagerSettings sent = written;
    OptionImage out;
    OperationResult failure = operation_write(session, sent, out);
    EXPECT_EQ(failure.code, expected);
    // Added after the write has returned, so its own contact succeeded and only the later attempt
    // to read finds silence.
    if (silent_after) add_faults(peer, "16:silent");
    return operation_read_after_write(session, failure, before, image, written);
  }
  std::string log_text() const {
    // A log that does not exist gives an empty string, and the searches in the tests then fail
    // with a clear message.
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  SimPeer peer;
  PagerSettings before{}, written{};
  OptionImage image{};
  int32_t esid = 0;
  std::string dir, log;
};

// Refused at bank 2 of a pager that still answers: it is read, and named by
// what it now holds (capcode A new, the user name as before), in the log too.
TEST_F(ReadAfterWrite, APagerThatAnswersIsReadBack) {
  PagerAfterWrite held = written_with("a5:nak", ResultCode::pager_refused);
  EXPECT_TRUE(held.read_back);
  EXPECT_TRUE(held.certain());
  // Capcode A is new because its bank was written before bank 2 was refused; the user name in bank
  // 5 was never reached and is still the old one.
  EXPECT_EQ(held.settings.capcode_a, 1500047);
  EXPECT_EQ(0, std::memcmp(held.settings.user_name, before.user_name, NAME_LENGTH));
  EXPECT_EQ(held.settings.esid, esid);
  // The comma directly after the number matters: a value that was read back carries no "(new)"
  // mark.
  EXPECT_NE(held.text.find("capcode A 1500047, "), std::string::npos) << held.text;
  EXPECT_NE(held.text.find(", read back"), std::string::npos) << held.text;
  EXPECT_EQ(held.text.find("(new)"), std::string::npos) << held.text;
  std::string text = log_text();
  size_t line = text.find(",read-after-write,");
  // Must stop the test here, as substr throws when it is given npos as its start.
  ASSERT_NE(line, std::string::npos) << text;
  // Cut at the end of the line, so the values looked for must stand in this row and not in a later
  // one.
  std::string row = text.substr(line, text.find('\n', line) - line);
  EXPECT_NE(row.find("1500047"), std::string::npos) << row;
  EXPECT_NE(row.find(std::to_string(esid)), std::string::npos) << row;
}

// A pager that stops answering after the failure is described by banks, and
// the read that found nothing is logged with the ESID read before.
TEST_F(ReadAfterWrite, APagerThatIsSilentIsDescribedByBanks) {
  PagerAfterWrite held = written_with("a5:nak", ResultCode::pager_refused, true);
  EXPECT_FALSE(held.read_back);
  // The same value as in the test above, but here worked out from the banks written and not read,
  // so the text marks it "(new)".
  EXPECT_EQ(held.settings.capcode_a, 1500047);
  EXPECT_NE(held.text.find("capcode A 1500047 (new)"), std::string::npos) << held.text;
  std::string text = log_text();
  size_t line = text.find(",read-after-write,");
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_NE(text.substr(line, text.find('\n', line) - line).find(std::to_string(esid)), std::string::npos);
}

}  // namespace
