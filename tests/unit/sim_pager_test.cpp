/*
 * Feeds bytes one at a time to a simulated pager and checks the replies, the stored memory and the
 * counters. Each test makes its own SimPager and calls sim_reset first, whose flag chooses service
 * mode or operation mode. Fault scripts, where used, go in through sim_add_faults before any byte
 * is sent. The pager keeps its place in a read or write between calls, so one exchange may be
 * spread over several feeds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/program_state.h"
#include "link/protocol.h"
#include "settings/option_codec.h"
#include "settings/pager_settings.h"
#include "sim/pager.h"

namespace {

// Replies are joined in order without marking which byte drew them, so a byte met with silence
// simply adds nothing. Delays are dropped; a test that needs them calls sim_byte itself.
std::vector<uint8_t> feed(SimPager& p, std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> replies;
  for (uint8_t b : bytes) {
    std::vector<SimReply> out;
    sim_byte(p, b, out);
    for (const SimReply& r : out) replies.push_back(r.byte);
  }
  return replies;
}

using Bytes = std::vector<uint8_t>;

struct ExchangeCase {
  const char* what;
  bool service_mode;
  const char* faults;
  std::initializer_list<uint8_t> sent;
  Bytes replies;
};

TEST(SimPager, RepliesToEachByte) {
  // Scripts give a byte in hex, an action and an occurrence counted from 1: 16:47:2+ answers 0x47,
  // 'G', from the second 0x16 on, and 1x2 covers two starting at the first. corrupt=1 inverts
  // memory byte 1, so 0x02 is read as 0xFD.
  const ExchangeCase cases[] = {
      {"operation mode: SYN gets G", false, "", {SYN, SYN}, {'G', 'G'}},
      {"operation mode: ENQ enters service mode", false, "", {ENQ, SYN}, {ACK, SYN}},
      {"operation mode ignores commands", false, "", {0xC0, EOT, 0x99}, {}},
      {"service mode: SYN gets SYN, ENQ ACK", true, "", {SYN, ENQ}, {SYN, ACK}},
      {"EOT returns to operation mode", true, "", {EOT, SYN}, {ACK, 'G'}},
      {"bad parity", true, "", {0xC1, 0xA1, 0xCE}, {NAK, NAK, NAK}},
      {"unknown byte", true, "", {0x42, ACK, ETB}, {NAK, NAK, NAK}},
      {"bank 7 is never written", true, "", {0xAF}, {NAK}},
      {"NAK in a read is answered with NAK", true, "", {0xC0, NAK, SYN}, {0x07, NAK, SYN}},
      {"a read given up for a new command", true, "", {0xC0, ACK, SYN}, {0x07, 0x02, SYN}},
      {"write not closed by ETB", true, "", {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, SYN},
       {ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, ACK, NAK}},
      {"NAK on the 2nd ENQ only", true, "05:nak:2", {ENQ, ENQ, ENQ}, {ACK, NAK, ACK}},
      {"from the 2nd SYN on", true, "16:47:2+", {SYN, SYN, SYN}, {SYN, 'G', 'G'}},
      {"twice from the 1st", true, "16:silent:1x2", {SYN, SYN, SYN}, {SYN}},
      {"any byte", true, "*:33:3", {SYN, SYN, SYN, SYN}, {SYN, SYN, 0x33, SYN}},
      {"every reply twice", true, "twice", {SYN}, {SYN, SYN}},
      {"silence after 2 bytes of bank 0", true, "silent-bank=0.2", {0xC0, ACK, ACK, NAK}, {0x07, 0x02, NAK}},
      {"no ETB", true, "silent-bank=1.16", {0xC3}, {0xFF}},
      {"a corrupt byte", true, "corrupt=1", {0xC0, ACK, ACK}, {0x07, 0xFD, 0xCA}},
      {"a faulted byte is not acted on", false, "05:nak:1", {ENQ, SYN, ENQ, SYN}, {NAK, 'G', ACK, SYN}},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    SimPager p;
    sim_reset(p, c.service_mode);
    std::string error;
    // A case without faults passes a zero delay, so that the same ASSERT can hold for it.
    ASSERT_TRUE(sim_add_faults(p, c.faults[0] ? c.faults : "delay=0", error)) << error;
    EXPECT_EQ(feed(p, c.sent), c.replies);
  }
}

TEST(SimPager, ServesEachBankByteByByte) {
  SimPager p;
  sim_reset(p, true);
  settings = PagerSettings{};
  load_defaults(settings);
  OptionImage expected;
  encode_options(settings, expected);
  const uint8_t esid[10] = {0x21, 0x43, 0x65, 0x07, 0x34, 0x92, 0x01, 0x02, 0x03, 0x04};
  // The reset pager is expected to hold this ESID, so it is laid over the encoded defaults before
  // the banks are compared.
  std::memcpy(expected + ESID_OFFSET, esid, sizeof esid);

  for (int bank = 0; bank < OPTION_BANKS; ++bank) {
    SCOPED_TRACE(bank);
    Bytes got = feed(p, {bank_command(BANK_READ, bank)});
    for (int i = 0; i < BANK_BYTES; ++i) {
      Bytes next = feed(p, {ACK});
      got.insert(got.end(), next.begin(), next.end());
    }
    // The command draws the first byte and 16 ACKs draw 15 more and the ETB: 17. It must be an
    // ASSERT, since memcmp would read past a shorter vector.
    ASSERT_EQ(got.size(), 17u);
    EXPECT_EQ(got.back(), ETB);
    EXPECT_EQ(0, std::memcmp(got.data(), expected + bank * BANK_BYTES, BANK_BYTES));
  }
}

// The 16 data bytes are counted, not inspected, so an ETB among them ends nothing. Command, data
// and closing ETB are each acknowledged: 1 + 16 + 1 = 18.
TEST(SimPager, StoresAWrittenBankOnlyAfterETB) {
  SimPager p;
  sim_reset(p, true);
  Bytes data = {SYN, ETB, NAK, ACK, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF, 0x99};  // control values are data
  std::vector<SimReply> out;
  sim_byte(p, bank_command(BANK_WRITE, 3), out);
  for (uint8_t b : data) sim_byte(p, b, out);
  EXPECT_EQ(p.banks_stored, 0);
  sim_byte(p, ETB, out);
  EXPECT_EQ(out.size(), 18u);
  for (const SimReply& r : out) EXPECT_EQ(r.byte, ACK);
  EXPECT_EQ(p.banks_stored, 1);
  // Bank 3 starts at 3 * 16 = 48.
  EXPECT_EQ(0, std::memcmp(p.memory + 48, data.data(), 16));
}

// Three bytes of two decimal digits and a fourth of one digit, never zero, make seven.
TEST(SimPager, GeneratesASevenDigitEsidIntoBank7) {
  SimPager p;
  sim_reset(p, true);
  uint8_t before[16];
  std::memcpy(before, p.memory + 112, 16);
  for (int round = 0; round < 50; ++round) {
    EXPECT_EQ(feed(p, {GENERATE_ESID}), Bytes{ACK});
    const uint8_t* e = p.memory + 112;
    for (int i = 0; i < 3; ++i) {
      EXPECT_LE(e[i] & 0x0F, 9);
      EXPECT_LE(e[i] >> 4, 9);
    }
    EXPECT_GE(e[3], 1);
    EXPECT_LE(e[3], 9);
  }
  EXPECT_NE(0, std::memcmp(before, p.memory + 112, 16));
  EXPECT_EQ(p.esids_generated, 50);
}

// The script counts milliseconds and the reply microseconds: 1500 becomes 1500000.
TEST(SimPager, DelaysReplies) {
  SimPager p;
  sim_reset(p, true);
  std::string error;
  ASSERT_TRUE(sim_add_faults(p, "delay=1500", error));
  std::vector<SimReply> out;
  sim_byte(p, SYN, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].delay_us, 1500000u);
}

// Bank 8 and byte 128 are each one past the last, and occurrence 0 does not exist.
TEST(SimPager, RejectsMalformedScripts) {
  for (const char* bad : {"", "16", "16:", "1ff:nak", "16:nak:0", "16:nak:2x0", "16:what", "delay=x", "silent-bank=8.1",
                          "silent-bank=1", "corrupt=128", "twice,,"}) {
    SCOPED_TRACE(bad);
    SimPager p;
    sim_reset(p, true);
    std::string error;
    EXPECT_FALSE(sim_add_faults(p, bad, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
