// What the terminal sends for a key press, and the KeyCode it must become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_io.h"
#include "tests/support/test_names.h"

namespace {

// Bytes that reach the decoder at one moment, as from a single read. The time is in milliseconds
// on a clock the test makes up, so no test here sleeps. Pieces must be listed in time order,
// because the last one's time decides when decode_all lets the rest expire.
struct Piece {
  int64_t at_ms;
  std::string bytes;
};

// The terminals as the decoder is told of them.
const DecoderSetup xterm{};  // xterm, VT220, rxvt and kitty: TERM other than linux
// The console as its keyboard's NumLock says, and where it cannot be asked.
const DecoderSetup console_numlock_on{TerminalKind::linux_console, nullptr, [] { return true; }};
const DecoderSetup console_numlock_off{TerminalKind::linux_console, nullptr, [] { return false; }};
// Has no function to ask for NumLock. The table expects the keypad's digits to be the NumLock-off
// keys then: ESC O q is End, not 1.
const DecoderSetup linux_console{TerminalKind::linux_console, nullptr};

// A locale with a one-byte character set: Latin-1's é (0xE9) and £ (0xA3) are
// in the PC set, every other byte above 0x7F is not.
const KeyCode* latin1_keys() {
  // Static, because the setup keeps using the pointer after this function has returned. There is
  // one entry for each byte from 0x80 to 0xFF.
  static KeyCode keys[128];
  for (KeyCode& k : keys) k = KEY_FOREIGN_CHAR;
  // The index is the byte less 0x80, here 0x69. The value has scan code 0 and the PC set's byte
  // for the same letter, 0x82.
  keys[0xE9 - 0x80] = 0x0082;
  keys[0xA3 - 0x80] = 0x009C;
  return keys;
}
// The table below copies these setups while the program's static objects are being built, which
// goes in order of definition within a file. They must therefore stay above the table.
const DecoderSetup latin1{TerminalKind::other, latin1_keys()};

// One row of the table: what arrives, and the full list of keys it must give, in order. An empty
// list says that the bytes must be swallowed without a key.
struct DecodeCase {
  const char* what;
  // More than one piece tests what a pause does: the decoder sees the gap only through the times
  // passed with the bytes.
  std::vector<Piece> pieces;
  std::vector<KeyCode> keys;
  DecoderSetup setup = xterm;
};
// Found by gtest through the argument's type; without it a failure would print the bytes of the
// struct instead of the row's description.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

// Feeds the pieces at their times, then lets everything pending expire.
std::vector<KeyCode> decode_all(const std::vector<Piece>& pieces, const DecoderSetup& setup = xterm) {
  // One decoder takes all the pieces, so a sequence begun in one can be finished in the next.
  // Nothing is expired between them: decode_byte has to notice by itself that the wait ran out.
  // With Esc at 0 and "a" 50 ms after the wait, the call for "a" must hand over both keys, Esc
  // first.
  KeyDecoder d;
  decoder_reset(d, setup);
  std::vector<KeyCode> out;
  // Refilled from the start by each call, which returns how many entries count; they are copied
  // out before the next call overwrites them.
  KeyCode keys[KEY_DECODE_MAX];
  int64_t last = 0;
  for (const Piece& p : pieces) {
    for (char c : p.bytes) {
      int n = decode_byte(d, static_cast<uint8_t>(c), p.at_ms, keys);
      out.insert(out.end(), keys, keys + n);
    }
    last = p.at_ms;
  }
  // This is the first moment at which the wait counts as over, so a lone Esc becomes a key here
  // and a sequence that never ended is dropped.
  int n = decode_expire(d, last + KEY_SEQUENCE_WAIT_MS, keys);
  out.insert(out.end(), keys, keys + n);
  // -1 means that nothing is pending. Any state left behind fails every row that leaves it, even
  // when its keys are right. This has to be EXPECT, since ASSERT returns without a value and
  // cannot be used in a function that gives one back.
  EXPECT_EQ(decode_wait_ms(d, last + KEY_SEQUENCE_WAIT_MS), -1);
  return out;
}

// For rows where time plays no part. The bytes end at the first NUL, so a row that needs a zero
// byte cannot use this.
std::vector<Piece> at0(const char* bytes) { return {{0, bytes}}; }

const DecodeCase cases[] = {
    // Typing keys and control characters.
    {"letters with their scan codes", at0("aAeZ"), {0x1E61, 0x1E41, 0x1265, 0x2C5A}},
    {"digits and shifted digits", at0("1!70"), {0x0231, 0x0221, 0x0837, 0x0B30}},
    {"punctuation", at0(" ~/?\\"), {0x3920, 0x297E, 0x352F, 0x353F, 0x2B5C}},
    {"Enter from CR; the LF of CR LF belongs to it", at0("\r\n\r"), {KEY_ENTER, KEY_ENTER}},
    {"LF alone is Ctrl-J, not Enter", at0("\n" "a\n\n"), {0x240A, 0x1E61, 0x240A, 0x240A}},
    {"LF after keypad Enter or a key after CR is Ctrl-J", at0("\x1bOM\n\ra\n"), {KEY_ENTER, 0x240A, KEY_ENTER, 0x1E61, 0x240A}},
    {"CR LF split across reads", {{0, "\r"}, {KEY_SEQUENCE_WAIT_MS - 1, "\n"}}, {KEY_ENTER}},
    {"LF once the wait after CR is over is Ctrl-J", {{0, "\r"}, {KEY_SEQUENCE_WAIT_MS, "\n"}}, {KEY_ENTER, 0x240A}},
    {"Ctrl-L as a byte and from kitty", at0("\x0c\x1b[108;5u"), {KEY_CTRL_L, KEY_CTRL_L}},
    {"Backspace from DEL and BS", at0("\x7f\x08"), {KEY_BACKSPACE, KEY_BACKSPACE}},
    {"Tab", at0("\t"), {KEY_TAB}},
    {"Ctrl-letters", at0("\x01\x02\x03\x1a"), {0x1E01, KEY_CTRL_B, 0x2E03, 0x2C1A}},
    {"several keys in one read", at0("ab\x1b[Ac"), {0x1E61, 0x3062, KEY_UP, 0x2E63}},

    // Esc alone, and Esc as a prefix.
    {"lone Esc once the wait is over", at0("\x1b"), {KEY_ESC}},
    {"Esc, then a key after the wait", {{0, "\x1b"}, {KEY_SEQUENCE_WAIT_MS + 50, "a"}}, {KEY_ESC, 0x1E61}},
    {"Alt-letter and Alt-digit", at0("\x1b" "a\x1b" "1\x1b" "0"), {0x1E00, 0x7800, 0x8100}},
    {"Alt-Backspace", at0("\x1b\x7f"), {0x0E00}},
    {"Esc Esc, then nothing", at0("\x1b\x1b"), {KEY_ESC, KEY_ESC}},
    {"Esc before a whole sequence is Alt", at0("\x1b\x1b[A"), {0x9800}},
    {"ESC [ alone is Alt-[", at0("\x1b["), {0x1A00}},

    // Function keys in every family.
    {"xterm F1-F4 (SS3)", at0("\x1bOP\x1bOQ\x1bOR\x1bOS"), {KEY_F1, KEY_F2, KEY_F3, KEY_F4}},
    {"VT220 and rxvt F1-F5", at0("\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"), {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5}},
    {"Linux console F1-F5", at0("\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"), {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5}},
    {"F6-F12", at0("\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"),
     {KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12}},
    {"rxvt and Linux console Shift-F3 to Shift-F10 (VT220 F13 to F20)",
     at0("\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~"),
     {0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00}},
    {"numbers between the function keys give nothing", at0("\x1b[16~\x1b[22~\x1b[27~\x1b[30~\x1b[35~"), {}},
    {"modified function keys", at0("\x1b[1;2P\x1b[1;5P\x1b[15;3~\x1b[11^\x1b[24;5~"), {0x5400, 0x5E00, 0x6C00, 0x5E00, 0x8A00}},

    // Cursor and editing keys.
    {"arrows, CSI and SS3", at0("\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\x1bOC\x1bOD"),
     {KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT}},
    {"Home and End in all forms", at0("\x1b[H\x1b[1~\x1b[7~\x1bOH\x1b[F\x1b[4~\x1b[8~\x1bOF"),
     {KEY_HOME, KEY_HOME, KEY_HOME, KEY_HOME, KEY_END, KEY_END, KEY_END, KEY_END}},
    {"PgUp PgDn Ins Del", at0("\x1b[5~\x1b[6~\x1b[2~\x1b[3~"), {KEY_PGUP, KEY_PGDN, KEY_INS, KEY_DEL}},
    {"arrows with Ctrl and Alt", at0("\x1b[1;5A\x1b[1;3D\x1b[1;2B\x1bOa"), {0x8D00, 0x9B00, KEY_DOWN, 0x8D00}},
    {"rxvt Shift-Ins and Shift-Tab", at0("\x1b[2$\x1b[Z"), {KEY_INS, 0x0F00}},
    {"rxvt Shift-arrows, Shift- and Ctrl-F11, Ctrl-Home", at0("\x1b[a\x1b[d\x1b[23$\x1b[23^\x1b[7^"),
     {KEY_UP, KEY_LEFT, 0x8700, 0x8900, 0x7700}},
    {"keypad 5 with NumLock off, CSI E and G, is no key", at0("\x1b[E\x1b[G"), {}},
    {"xterm modifyOtherKeys Ctrl-Enter and Ctrl-B", at0("\x1b[27;5;13~\x1b[27;5;98~"), {0x1C0A, KEY_CTRL_B}},

    // The kitty keyboard protocol.
    {"kitty Ctrl-B", at0("\x1b[98;5u"), {KEY_CTRL_B}},
    {"kitty Esc, Enter, Tab, Backspace", at0("\x1b[27u\x1b[13u\x1b[9u\x1b[127u"), {KEY_ESC, KEY_ENTER, KEY_TAB, KEY_BACKSPACE}},
    {"kitty Alt-a, Shift-a, Ctrl-Enter", at0("\x1b[97;3u\x1b[97;2u\x1b[13;5u"), {0x1E00, 0x1E41, 0x1C0A}},
    {"kitty lock modifiers are ignored", at0("\x1b[98;69u\x1b[98;133u"), {KEY_CTRL_B, KEY_CTRL_B}},
    {"kitty key release gives no key", at0("\x1b[98;5:3u\x1b[98;5:1u"), {KEY_CTRL_B}},
    {"kitty keypad digits", at0("\x1b[57399u\x1b[57400u\x1b[57404;129u\x1b[57408u"), {KEY_PAD_0, KEY_PAD_1, KEY_PAD_5, KEY_PAD_9}},
    {"kitty keypad . + - * / Enter", at0("\x1b[57409u\x1b[57413u\x1b[57412u\x1b[57411u\x1b[57410u\x1b[57414u"),
     {KEY_PAD_POINT, 0x4E2B, 0x4A2D, 0x372A, 0x352F, KEY_ENTER}},
    {"kitty cursor and function keys", at0("\x1b[1;5A\x1b[3;3~\x1b[13~"), {0x8D00, 0xA300, KEY_F3}},
    {"kitty F1 F2 F4 as CSI P Q S, F3 as CSI 13~, with Shift", at0("\x1b[P\x1b[Q\x1b[13~\x1b[S\x1b[1;2S"),
     {KEY_F1, KEY_F2, KEY_F3, KEY_F4, 0x5700}},
    {"kitty keypad with NumLock off", at0("\x1b[57417u\x1b[57420u\x1b[57422u\x1b[57427u\x1b[57426u"),
     {KEY_LEFT, KEY_DOWN, KEY_PGDN, KEY_DEL}},
    {"kitty Ctrl-J is not Enter", at0("\x1b[106;5u"), {0x240A}},
    {"kitty modifier key alone gives nothing", at0("\x1b[57441;2u"), {}},
    {"kitty text keys as escape codes", at0("\x1b[97u\x1b[49u\x1b[32u\x1b[46u"), {0x1E61, 0x0231, KEY_SPACE, 0x342E}},
    {"kitty shifted keys of the terminal's layout", at0("\x1b[97:65;2u\x1b[50:64;2u\x1b[55:47;2u\x1b[49;2u"),
     {0x1E41, 0x0340, 0x352F, 0x0221}},
    {"kitty Caps Lock turns letters only", at0("\x1b[97;65u\x1b[97:65;66u\x1b[49;65u\x1b[98;69u"),
     {0x1E41, 0x1E61, 0x0231, KEY_CTRL_B}},

    // The application keypad (DECKPAM): xterm, urxvt, st and mlterm send it
    // only with NumLock off, so its digits are the PC's NumLock-off keys.
    {"SS3 keypad digits are the NumLock-off keys", at0("\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy"),
     {KEY_INS, KEY_END, KEY_DOWN, KEY_PGDN, KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_UP, KEY_PGUP}},
    {"SS3 keypad . + - * / Enter", at0("\x1bOn\x1bOk\x1bOm\x1bOj\x1bOo\x1bOM"), {KEY_DEL, 0x4E2B, 0x4A2D, 0x372A, 0x352F, KEY_ENTER}},
    {"SS3 keypad with Shift and Ctrl", at0("\x1bO2r\x1bO5s"), {KEY_DOWN, 0x7600}},
    {"VT220 keypad comma and PF1-PF4, xterm keypad =", at0("\x1bOl\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOX"),
     {0x332C, KEY_F1, KEY_F2, KEY_F3, KEY_F4, 0x0D3D}},

    // Sequences that arrive in pieces within the wait.
    {"CSI split after the bracket", {{0, "\x1b["}, {50, "15~"}}, {KEY_F5}},
    {"Esc split from its sequence", {{0, "\x1b"}, {KEY_SEQUENCE_WAIT_MS - 10, "[A"}}, {KEY_UP}},
    {"kitty Ctrl-B split in the middle", {{0, "\x1b[9"}, {60, "8;5u"}}, {KEY_CTRL_B}},
    {"each piece restarts the wait", {{0, "\x1b"}, {80, "["}, {160, "B"}}, {KEY_DOWN}},

    // Sequences nobody knows: consumed whole, never Esc or stray characters.
    {"unknown final byte", at0("\x1b[99z"), {}},
    {"terminal replies and mouse reports", at0("\x1b[?1;2c\x1b[<0;10;20M\x1b[I\x1b[?1u"), {}},
    {"answers to the cursor's questions, with ST and BEL", at0("\x1b]12;rgb:0000/0000/0000\x1b\\\x1bP1$r2 q\x1b\\\x1b]12;#fff\x07" "a"), {0x1E61}},
    {"an answer split across reads", {{0, "\x1b]12;rgb:ff"}, {40, "ff/0/0\x1b"}, {80, "\\b"}}, {0x3062}},
    {"an answer cut short is dropped, never typed", at0("\x1b]12;rgb:ff\r"), {KEY_ENTER}},
    {"an over-long answer is dropped to its end", at0(("\x1b]12;" + std::string(100, 'f') + "\x1b\\c").c_str()), {0x2E63}},
    {"Alt-] and Alt-P are keys still", at0("\x1b]\x1bPx"), {0x1B00, 0x1900, 0x2D78}},
    {"unknown sequence, then a key", at0("\x1b[5;7;9y" "x"), {0x2D78}},
    {"over-long sequence", at0(("\x1b[" + std::string(200, '1') + "~q").c_str()), {0x1071}},
    {"incomplete at the end of the wait", at0("\x1b[1;5"), {}},
    {"sequence broken off by a control byte", at0("\x1b[1\r"), {KEY_ENTER}},
    {"sequence broken off by Esc", at0("\x1b[1\x1b[B"), {KEY_DOWN}},

    // Characters beyond ASCII: scan code 0 and the byte of the PC set.
    {"UTF-8 with a PC glyph", at0("\xc3\xa9\xe2\x96\x91\xe2\x98\xba"), {0x0082, 0x00B0, 0x0001}},
    {"UTF-8 without one: euro, CJK, emoji", at0("\xe2\x82\xac\xe4\xb8\xad\xf0\x9f\x98\x80"),
     {KEY_FOREIGN_CHAR, KEY_FOREIGN_CHAR, KEY_FOREIGN_CHAR}},
    {"kitty character without a PC glyph", at0("\x1b[8364u"), {KEY_FOREIGN_CHAR}},
    {"UTF-8 split across reads", {{0, "\xc3"}, {20, "\xa9"}}, {0x0082}},
    {"invalid and truncated UTF-8", at0("\xff\xc3" "a\xe2\x82"), {KEY_FOREIGN_CHAR, KEY_FOREIGN_CHAR, 0x1E61, KEY_FOREIGN_CHAR}},
    {"Alt with a character beyond ASCII", at0("\x1b\xc3\xa9"), {0x0082}},

    // The Linux console: the kernel's keypad table in application mode.
    {"console keypad / * - + with NumLock giving nothing", at0("\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOl"),
     {0x352F, 0x372A, 0x4A2D, 0x4E2B}, linux_console},
    {"console keypad . and , Enter, NumLock on", at0("\x1bOn\x1bOn\x1bOM"), {KEY_PAD_POINT, KEY_PAD_POINT, KEY_ENTER}, console_numlock_on},
    {"console keypad . and Enter, NumLock off", at0("\x1bOn\x1bOM"), {KEY_DEL, KEY_ENTER}, console_numlock_off},
    {"console keypad digits, NumLock on", at0("\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy"),
     {KEY_PAD_0, KEY_PAD_1, KEY_PAD_2, KEY_PAD_3, KEY_PAD_4, KEY_PAD_5, KEY_PAD_6, KEY_PAD_7, KEY_PAD_8, KEY_PAD_9}, console_numlock_on},
    {"console keypad digits, NumLock off", at0("\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy"),
     {KEY_INS, KEY_END, KEY_DOWN, KEY_PGDN, KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_UP, KEY_PGUP}, console_numlock_off},
    {"console keypad where NumLock cannot be asked", at0("\x1bOq\x1bOr"), {KEY_END, KEY_DOWN}, linux_console},
    {"console F1-F5, cursor keys in both modes, Shift-F3", at0("\x1b[[A\x1b[[E\x1b[A\x1bOB\x1b[25~"),
     {KEY_F1, KEY_F5, KEY_UP, KEY_DOWN, 0x5600}, linux_console},
    {"console editing keys and F6-F12 (Shift-F1, F2 as F11, F12)",
     at0("\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"),
     {KEY_HOME, KEY_INS, KEY_DEL, KEY_END, KEY_PGUP, KEY_PGDN, KEY_F6, KEY_F10, KEY_F11, KEY_F12}, linux_console},
    {"console Alt with keypad - and NumLock, Alt-F1", at0("\x1b\x1bOS\x1b\x1bOP\x1b\x1b[[A"), {0x4A00, 0x6800}, linux_console},
    {"console CR LF split across reads is one Enter", {{0, "a\r"}, {40, "\nb"}}, {0x1E61, KEY_ENTER, 0x3062}, linux_console},
    {"elsewhere the same SS3 bytes are F1-F4 and the keypad comma", at0("\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOl"),
     {KEY_F1, KEY_F2, KEY_F3, KEY_F4, 0x332C}},

    // A locale with a one-byte character set: each byte is a character of it.
    {"one-byte locale: characters in the PC set and not", at0("\xe9\xa3\xa4\x80"), {0x0082, 0x009C, KEY_FOREIGN_CHAR, KEY_FOREIGN_CHAR}, latin1},
    {"one-byte locale: UTF-8 bytes are two characters", at0("\xc3\xa9"), {KEY_FOREIGN_CHAR, KEY_FOREIGN_CHAR}, latin1},
    {"one-byte locale: Alt with a character, Alt-letter", at0("\x1b\xe9\x1b" "a"), {0x0082, 0x1E00}, latin1},
};

// Makes a test of its own from each row, so that one failing row neither stops nor hides the
// others.
class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesTheKeyCodes) {
  const DecodeCase& c = GetParam();
  // Compares whole lists, so an extra key, a missing one or a wrong order fails as well as a wrong
  // code.
  EXPECT_EQ(decode_all(c.pieces, c.setup), c.keys) << c.what;
}

// The description becomes part of the test's name, with "_" for each character gtest refuses:
// "Alt-Backspace" turns into Alt_Backspace. Names must be unique in the suite, so two descriptions
// may not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(KeyDecoder, DecodeTable, ::testing::ValuesIn(cases),
                         [](const auto& info) { return test_name(info.param.what); });

// Bytes that come within the sequence wait of each other are one burst, and
// its keys must not depend on how the reads cut it: each input is cut at
// every byte with the second read coming after each gap that matters (past
// any shorter wait, just under the sequence wait), and also fed a byte a read
// with the same gaps between them.
struct SplitCase {
  const char* what;
  std::string bytes;
  std::vector<KeyCode> keys;
  DecoderSetup setup = xterm;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

const SplitCase split_cases[] = {
    {"CR LF", "\r\n", {KEY_ENTER}},
    {"CR LF on the console", "a\r\nb", {0x1E61, KEY_ENTER, 0x3062}, linux_console},
    {"CR LF among control characters and an Alt-kitty key", "\xc1n\x0f\r\n\x0c\x1b\x1b[57426u",
     {KEY_FOREIGN_CHAR, 0x316E, 0x180F, KEY_ENTER, KEY_CTRL_L, 0xA300}},
    {"CR CR LF LF", "\r\r\n\n", {KEY_ENTER, KEY_ENTER, 0x240A}},
    {"CR LF after an answer and the device attributes", "\x1b]12;rgb:ff/0/0\x1b\\\x1b[?62;22c\r\n", {KEY_ENTER}},
    {"CR LF after UTF-8 and an application keypad Enter", "\xc3\xa9\x1bOM\n\r\n", {0x0082, KEY_ENTER, 0x240A, KEY_ENTER}},
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, KeysDoNotDependOnTheCut) {
  const SplitCase& c = GetParam();
  ASSERT_EQ(decode_all(at0(c.bytes.c_str()), c.setup), c.keys);
  for (int64_t gap : {int64_t{1}, int64_t{60}, int64_t{KEY_SEQUENCE_WAIT_MS - 1}}) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      std::vector<Piece> reads = {{0, c.bytes.substr(0, cut)}, {gap, c.bytes.substr(cut)}};
      EXPECT_EQ(decode_all(reads, c.setup), c.keys) << "cut after byte " << cut << ", " << gap << " ms";
    }
    std::vector<Piece> bytewise;
    for (size_t i = 0; i < c.bytes.size(); ++i) bytewise.push_back({static_cast<int64_t>(i) * gap, c.bytes.substr(i, 1)});
    EXPECT_EQ(decode_all(bytewise, c.setup), c.keys) << "a byte a read, " << gap << " ms apart";
  }
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, SplitTable, ::testing::ValuesIn(split_cases),
                         [](const auto& info) { return test_name(info.param.what); });

// TERM as it is, with no terminal database: only the console's own names
// take its keypad table; a multiplexer on the console is not the console.
// The console's LED flags: only the current NumLock bit counts, not CapsLock
// or ScrollLock, nor the keyboard's default NumLock in the upper nibble.
TEST(ConsoleNumLock, FromTheLedFlags) {
  const struct {
    unsigned flags;
    bool on;
  } cases[] = {
      {0x00, false}, {0x02, true}, {0x04, false}, {0x01, false}, {0x07, true}, {0x05, false}, {0x20, false}, {0x72, true},
  };
  for (const auto& c : cases) EXPECT_EQ(numlock_in_led_flags(c.flags), c.on) << std::hex << c.flags;
}

// TERM as it is, with no terminal database: only the console's own names
// take its keypad table; a multiplexer on the console is not the console.
TEST(TerminalKind, FromTerm) {
  // "linux" counts by itself or with a hyphen after it, so "linux-16color" is the console but
  // "linuxish" is not. "dumb" counts only as the whole name: "dumb-ish" is an ordinary terminal.
  // nullptr stands for a TERM that is not set, and gives the same as an empty one.
  const struct {
    const char* term;
    TerminalKind kind;
  } cases[] = {
      {nullptr, TerminalKind::unusable},      {"", TerminalKind::unusable},
      {"dumb", TerminalKind::unusable},       {"linux", TerminalKind::linux_console},
      {"linux-16color", TerminalKind::linux_console}, {"linuxish", TerminalKind::other},
      {"screen.linux", TerminalKind::other},  {"tmux-256color", TerminalKind::other},
      {"xterm-256color", TerminalKind::other}, {"rxvt-unicode", TerminalKind::other},
      {"dumb-ish", TerminalKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_kind(c.term), c.kind) << (c.term ? c.term : "unset");
}

// The terminal's answers go to the sink whole, the device attributes among
// them (they end the wait for the others); reports of other kinds do not.
TEST(KeyDecoder, AnswersReachTheSink) {
  static std::vector<std::string> answers;
  answers.clear();
  DecoderSetup setup;
  setup.answers = [](const uint8_t* bytes, int count, int64_t) {
    answers.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
  };
  const std::string colour = "\x1b]12;rgb:0/0/0\x07", style = "\x1bP1$r2 q\x1b\\", device = "\x1b[?64;1;22c";
  EXPECT_EQ(decode_all({{0, colour + style + "\x1b[?1u\x1b[<0;1;1M" + device + "a"}}, setup), std::vector<KeyCode>{0x1E61});
  EXPECT_EQ(answers, (std::vector<std::string>{colour, style, device}));
}

// Follows one Esc that arrives at 1000 and checks both sides of its deadline, to the millisecond.
// The caller is told how long it may sleep by decode_wait_ms, and gets the key from decode_expire.
TEST(KeyDecoder, LoneEscWaitsNoLongerThanItMust) {
  KeyDecoder d;
  decoder_reset(d);
  KeyCode keys[KEY_DECODE_MAX];
  // With no byte pending there is no deadline, so the caller may wait for input without a limit.
  EXPECT_EQ(decode_wait_ms(d, 1000), -1);
  EXPECT_EQ(decode_byte(d, 0x1B, 1000, keys), 0);
  // Counts from the time of the byte, not from the time of asking: 30 ms have gone, so 30 fewer
  // are left.
  EXPECT_EQ(decode_wait_ms(d, 1030), KEY_SEQUENCE_WAIT_MS - 30);
  // One millisecond early gives nothing, and must leave the Esc pending for the calls below.
  EXPECT_EQ(decode_expire(d, 1000 + KEY_SEQUENCE_WAIT_MS - 1, keys), 0);
  // 0 is not -1: the Esc is still held, and is due now.
  EXPECT_EQ(decode_wait_ms(d, 1000 + KEY_SEQUENCE_WAIT_MS), 0);
  // Stops the test if there is no key, because keys[0] would then hold nothing to compare.
  ASSERT_EQ(decode_expire(d, 1000 + KEY_SEQUENCE_WAIT_MS, keys), 1);
  EXPECT_EQ(keys[0], KEY_ESC);
  EXPECT_EQ(decode_wait_ms(d, 2000), -1);
}

// A sequence too long to keep is skipped up to its final byte. If that byte never comes, the wait
// has to end the skipping, or all later typing would be lost.
TEST(KeyDecoder, OverLongSequenceStopsSkippingAfterTheWait) {
  KeyDecoder d;
  decoder_reset(d);
  KeyCode keys[KEY_DECODE_MAX];
  // A hundred digits with no final byte: each could still belong to the sequence, so only time can
  // end it.
  std::string junk = "\x1b[" + std::string(100, '9');
  // All at time 0, which makes the wait run from there; the digit below comes one millisecond
  // after its end.
  for (char c : junk) decode_byte(d, static_cast<uint8_t>(c), 0, keys);
  // The sequence never ends; digits typed after the wait are keys again.
  ASSERT_EQ(decode_byte(d, '5', KEY_SEQUENCE_WAIT_MS + 1, keys), 1);
  // Scan code 0x06 with '5' (0x35). A digit is the telling choice, since a decoder still inside
  // the sequence would swallow it as one more parameter digit.
  EXPECT_EQ(keys[0], 0x0635);
}

}  // namespace
