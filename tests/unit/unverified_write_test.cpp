// What a write that broke off left in the pager, from how far it got.
#include <gtest/gtest.h>

#include "operations/unverified_write.h"

namespace {

// Runs a table of broken-off writes through unverified_write_text and checks the operator's text
// for each: empty where the write succeeded or nothing reached a bank, else which of banks 0-6 are
// new, doubtful or untouched.
TEST(UnverifiedWrite, SaysWhatThePagerHolds) {
  struct Case {
    const char* what;
    ResultCode code;
    WriteStage stage;
    const char* text;
  };
  // The stage's number is the bank under way, -1 for none. With 4 and no flag set, banks 0-3 are
  // done and 4-6 untouched; with all three flags set the number no longer matters, so 2 and -1
  // give the same text.
  const Case cases[] = {
      {"succeeded", ResultCode::ok, {-1, true, true, true}, ""},
      {"contact failed", ResultCode::syn_timeout, {-1, false, false, false}, ""},
      {"bank 0's command not sent", ResultCode::serial_error, {0, false, false, false}, ""},
      {"bank 0's command refused", ResultCode::pager_refused, {0, true, false, false},
       "no bank written, 0-6 as before: write again"},
      {"inside bank 0", ResultCode::ack_nak_timeout, {0, true, true, false},
       "bank 0 may be half written, 1-6 as before: write again"},
      {"bank 4's command not sent", ResultCode::serial_error, {4, false, false, false},
       "banks 0-3 written, 4-6 as before: write again"},
      {"inside bank 6", ResultCode::write_error, {6, true, true, false},
       "banks 0-5 written, bank 6 may be half written: write again"},
      {"read-back differs", ResultCode::verify_error, {2, true, true, true},
       "banks 0-6 written, not verified: write again"},
      // The read-back's contact fails before any bank is under way.
      {"read-back's contact failed", ResultCode::syn_error, {-1, true, true, true},
       "banks 0-6 written, not verified: write again"},
  };
  // EXPECT goes on after a mismatch, so one run shows each wrong row by its name.
  for (const Case& c : cases) EXPECT_EQ(unverified_write_text(c.code, c.stage), c.text) << c.what;
}

}  // namespace
