// kpap show, set and diff on settings files, run in-process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/settings_view.h"
#include "platform/cp437.h"
#include "settings/config_file.h"
#include "settings/pager_settings.h"
#include "tests/support/command_run.h"
#include "tests/support/fixture.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A path that cannot be opened gives an empty vector, so two missing files would compare equal.
// The round-trip test therefore requires EXIT_DONE from both sets before it compares their files.
Bytes bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a temporary directory of its own, with startup.cfg in it holding the default
// record. Tests build further files with file(), run kpap on them in-process, then read results
// back either as raw bytes (nothing else changed) or as a parsed record (this field changed).
class SettingsFileCommands : public ProgramTest {
 protected:
  // The order matters: file() builds its path from dir, so the directory has to exist before
  // startup is written.
  void SetUp() override {
    ProgramTest::SetUp();
    dir = make_temp_dir("kpap-cli-");
    startup = file("startup.cfg", start_up_record());
  }
  void TearDown() override {
    fs::remove_all(dir);
    ProgramTest::TearDown();
  }
  // Tests take this record and alter single fields, so whatever differs from startup.cfg is what
  // the test itself put there.
  static PagerSettings start_up_record() {
    PagerSettings record{};
    load_defaults(record);
    return record;
  }
  // Stores the record directly rather than through kpap set, which is how a test gets values into
  // a file that set would refuse. Only the n bytes config_stored_form returned are written, not
  // the whole buffer. The stream is a temporary, closed at the end of its statement, so the file
  // is complete when the path is returned.
  std::string file(const std::string& name, const PagerSettings& record) {
    uint8_t stored[CONFIG_STORED_MAX];
    int n = config_stored_form(record, stored);
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stored), n);
    return path;
  }
  // EXPECT and not ASSERT, since gtest's ASSERT macros cannot be used in a function that returns a
  // value. A file that does not parse fails the test, but the caller still gets a record and runs
  // on.
  static PagerSettings record_of(const std::string& path) {
    Bytes b = bytes_of(path);
    PagerSettings record{};
    EXPECT_TRUE(config_parse(b.data(), b.size(), record)) << path;
    return record;
  }
  std::string dir, startup;
};

// The line show prints for a field, from the label to the field name.
std::string shown_value(const std::string& show, const std::string& name) {
  // The blank before and the newline after tie the match to the name column at the end of a line,
  // so neither a label nor a longer name ending the same way is taken.
  size_t end = show.find(" " + name + "\n");
  EXPECT_NE(end, std::string::npos) << name;
  // On the first line of the output rfind gives npos, and adding 1 wraps it to 0, the start of the
  // text.
  size_t start = show.rfind('\n', end) + 1;
  std::string line = show.substr(start, end - start);
  // Two blanks or more separate label, value and name.
  size_t value_start = line.find("  ", 2);
  while (value_start < line.size() && line[value_start] == ' ') ++value_start;
  // The search for the gap began at column 2 to pass over the line's indent. From "  A. Capcode
  // (A) (8-2,097,151)            0001111 (7)         capcode_a" this leaves "0001111 (7)" once the
  // blanks at the end are dropped. Blanks inside a name's brackets stay, as the closing bracket
  // ends the value.
  std::string value = line.substr(value_start);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// typed is what follows the equals sign on the command line; shown is the exact text show must
// then print.
struct KindCase {
  const char* field;
  const char* typed;
  const char* shown;
};

// Each kind of field: set, shown as the screens show it, and that shown text
// set again gives the same file.
TEST_F(SettingsFileCommands, ShowSetShowRoundTripsEveryKindOfField) {
  // The number in brackets after a capcode is its remainder divided by 8: 2097151 gives 7 and 16
  // gives 0. A list field takes an entry's number or its text in either case, so "6" and "disable"
  // both work. Names come back in brackets, filled with blanks to 16 characters.
  const KindCase cases[] = {
      {"capcode_a", "2097151", "2097151 (7)"},
      {"capcode_c", "16", "0000016 (0)"},
      {"protocol_c", "numeric (abcde )  ", "Numeric (ABCDE )"},
      {"protocol_a", "0", "Numeric (_U -][)"},
      {"data_rate", "512 BPS", "512 bps"},
      {"data_rate", "1200", "1200 bps"},  // the rate's number alone, as a plan gives it
      {"data_rate", "512 ", "512 bps"},
      {"in_range_timeout", "6", "Always on"},
      {"key_beep", "disable", "Disable"},
      {"customer_name", "ACME Pagers", "[ACME Pagers     ]"},
      {"user_name", "", "[                ]"},
      {"security_command", "7e", "7E (Hex)"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.field);
    std::string once = dir + "/once.cfg", twice = dir + "/twice.cfg";
    // Each case starts from startup and writes elsewhere with -o, so no case sees the edit of an
    // earlier one.
    CommandRun set = kpap({"set", startup, std::string(c.field) + "=" + c.typed, "-o", once});
    ASSERT_EQ(set.status, EXIT_DONE) << set.err;
    EXPECT_EQ(set.out + set.err, "");
    CommandRun show = kpap({"show", once});
    ASSERT_EQ(show.status, EXIT_DONE) << show.err;
    std::string value = shown_value(show.out, c.field);
    EXPECT_EQ(value, c.shown);
    // The shown form goes back in whole, with its frame, unit or brackets: "0000016 (0)" must be
    // read as 16, and "[ACME Pagers     ]" without its brackets.
    ASSERT_EQ(kpap({"set", startup, std::string(c.field) + "=" + value, "-o", twice}).status, EXIT_DONE);
    EXPECT_EQ(bytes_of(once), bytes_of(twice));
  }
  // What follows the edit of row C: the hidden fourth address and its protocol.
  kpap({"set", startup, "capcode_c=16", "protocol_c=1", "-o", dir + "/c.cfg"});
  PagerSettings c = record_of(dir + "/c.cfg");
  EXPECT_EQ(c.capcode_d, 16);
  EXPECT_EQ(c.protocol_d, 1);
  // A name is padded as the editor pads it, closed with its zero byte.
  kpap({"set", startup, "user_name=AB", "-o", dir + "/n.cfg"});
  // Two letters, 14 blanks and the zero byte make 17. The length is given on both sides because a
  // string built from the pointer alone would stop at the zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record_of(dir + "/n.cfg").user_name), 17),
            std::string("AB              \0", 17));
}

// The assignments of one case go into a single command. The message leaves out the "kpap: " prefix
// and the newline, which the comparison adds.
struct RefusalCase {
  std::vector<std::string> assignments;
  std::string message;
};

TEST_F(SettingsFileCommands, ARefusedValueNamesFieldValueAndRuleAndChangesNoFile) {
  PagerSettings fixed = start_up_record();
  fixed.rate_fixed = 1;
  fixed.data_rate = 2;
  std::string fixed_rate = file("fixed.cfg", fixed);
  const std::string capcode_rule = "a capcode is 1 to 7 decimal digits, 8 to 2,097,151";
  const std::string hex_rule = "1 to 2 hexadecimal digits, 01 to 7E";
  const std::string name_rule = "at most 16 characters, each 32 to 126";
  // The frame case fails because 1111 divided by 8 leaves 7, not 6. In the tab case the literal is
  // split before the B, as a hex escape would otherwise take that B as a further digit.
  const RefusalCase cases[] = {
      {{"capcode_a=7"}, "capcode_a: '7' refused: " + capcode_rule},
      {{"capcode_a=2097152"}, "capcode_a: '2097152' refused: " + capcode_rule},
      {{"capcode_b=12345678"}, "capcode_b: '12345678' refused: " + capcode_rule},
      {{"capcode_b=-8"}, "capcode_b: '-8' refused: " + capcode_rule},
      {{"capcode_a=1111 (6)"}, "capcode_a: '1111 (6)' refused: the frame in brackets is the capcode's remainder divided by 8"},
      {{"protocol_a=2"}, "protocol_a: '2' refused: one of 0 (Numeric (_U -][)), 1 (Numeric (ABCDE )), 3 (Alphanumeric)"},
      {{"protocol_b=Error"}, "protocol_b: 'Error' refused: one of 0 (Numeric (_U -][)), 1 (Numeric (ABCDE )), 3 (Alphanumeric)"},
      {{"data_rate=2400 bps"}, "data_rate: '2400 bps' refused: one of 0 (512 bps), 1 (1200 bps)"},
      {{"data_rate=2400"}, "data_rate: '2400' refused: one of 0 (512 bps), 1 (1200 bps)"},
      {{"data_rate=12"}, "data_rate: '12' refused: one of 0 (512 bps), 1 (1200 bps)"},
      {{"in_range_timeout=7"}, "in_range_timeout: '7' refused: one of 0 (Always off), 1 (Simultaneous), 2 (1 minute), "
                               "3 (2 minutes), 4 (4 minutes), 5 (8 minutes), 6 (Always on)"},
      {{"security_command=00"}, "security_command: '00' refused: " + hex_rule},
      {{"security_command=7F"}, "security_command: '7F' refused: " + hex_rule},
      {{"security_command=123"}, "security_command: '123' refused: " + hex_rule},
      {{"user_name=ABCDEFGHIJKLMNOPQ"}, "user_name: 'ABCDEFGHIJKLMNOPQ' refused: " + name_rule},
      {{"user_name=A\tB"}, "user_name: 'A\xE2\x97\x8B" "B' refused: " + name_rule},  // the tab shown as its glyph
      {{"customer_name=caf\xC3\xA9"}, "customer_name: 'caf\xC3\xA9' refused: " + name_rule},
      {{"esid=1234567"}, "esid: '1234567' refused: the ESID is generated by the pager, never set"},
      {{"capcode_d=1111"}, "field 'capcode_d' is not one the screens edit (kpap --list-fields names them)"},
      {{"colour=red"}, "unknown field 'colour' (kpap --list-fields names the fields)"},
      {{"capcode_a=1119", "capcode_b=5"}, "capcode_b: '5' refused: " + capcode_rule},  // the first is not kept either
  };
  Bytes before = bytes_of(startup);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> words = {"set", startup};
    words.insert(words.end(), c.assignments.begin(), c.assignments.end());
    CommandRun r = kpap(words);
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_EQ(r.err, "kpap: " + c.message + "\n");
    EXPECT_EQ(bytes_of(startup), before);
    // The same words again with an output file: a refusal must not leave even an empty or partly
    // written one behind.
    words.insert(words.end(), {"-o", dir + "/out.cfg"});
    EXPECT_EQ(kpap(words).status, EXIT_USAGE);
    EXPECT_FALSE(fs::exists(dir + "/out.cfg"));
  }
  Bytes fixed_before = bytes_of(fixed_rate);
  // The entry's number and the rate's own number are both tried, so that neither spelling gets
  // past the fixed rate.
  for (const char* rate : {"1", "1200"}) {
    CommandRun r = kpap({"set", fixed_rate, std::string("data_rate=") + rate});
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_EQ(r.err, std::string("kpap: data_rate: '") + rate + "' refused: this pager's data rate is fixed\n");
    EXPECT_EQ(bytes_of(fixed_rate), fixed_before);
  }
}

TEST_F(SettingsFileCommands, SetInPlaceOrToAnotherFile) {
  Bytes before = bytes_of(startup);
  ASSERT_EQ(kpap({"set", startup, "capcode_a=1119", "-o", dir + "/new.cfg"}).status, EXIT_DONE);
  EXPECT_EQ(bytes_of(startup), before);
  EXPECT_EQ(record_of(dir + "/new.cfg").capcode_a, 1119);
  ASSERT_EQ(kpap({"set", startup, "capcode_a=1127"}).status, EXIT_DONE);
  EXPECT_EQ(record_of(startup).capcode_a, 1127);

  // Names are taken as given: no extension added, no other case found (but
  // where the file system itself ignores case, as Windows does).
  if (!fs::exists(dir + "/STARTUP.CFG")) {
    CommandRun missing = kpap({"set", dir + "/STARTUP.CFG", "capcode_a=1119"});
    EXPECT_EQ(missing.status, EXIT_FAILED);
    EXPECT_EQ(missing.err, "kpap: Cannot open file: " + dir + "/STARTUP.CFG! (No such file or directory)\n");
  }
  CommandRun bare = kpap({"show", dir + "/startup"});
  EXPECT_EQ(bare.status, EXIT_FAILED);
  // The text is long so that it is refused for its content, not merely for being too short.
  std::ofstream(dir + "/text.cfg") << "not a settings file at all, but long enough to hold a record........";
  CommandRun text = kpap({"show", dir + "/text.cfg"});
  EXPECT_EQ(text.status, EXIT_FAILED);
  EXPECT_EQ(text.err, "kpap: The config file, " + dir + "/text.cfg, is not compatible with this address programmer!\n");
  CommandRun unwritable = kpap({"set", startup, "capcode_a=1119", "-o", dir + "/no/such/dir.cfg"});
  EXPECT_EQ(unwritable.status, EXIT_FAILED);
  EXPECT_NE(unwritable.err.find("Cannot create file, " + dir + "/no/such/dir.cfg."), std::string::npos) << unwritable.err;
}

TEST_F(SettingsFileCommands, ShowPrintsEveryScreenFieldAndWithAllEveryRecordField) {
  CommandRun r = kpap({"show", startup});
  ASSERT_EQ(r.status, EXIT_DONE);
  // The inner find gives the first newline and the outer one the second, so the comparison covers
  // exactly the title and the first field's line.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "Pager Settings (1)\n"
            "  A. Capcode (A) (8-2,097,151)            0001111 (7)         capcode_a\n");
  EXPECT_NE(r.out.find("\n  B. User name                            [  KESTRELWAVE   ]  user_name\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  K. Security command selection           12 (Hex)            security_command\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("capcode_d"), std::string::npos);
  CommandRun all = kpap({"show", startup, "--all"});
  for (int i = 0; i < settings_layout_count; ++i)
    EXPECT_NE(all.out.find("\n  " + std::string(settings_layout[i].name) + " "), std::string::npos) << settings_layout[i].name;
  // The field has 11 bytes: eight characters and three zeros. The zeros appear as blanks between
  // the brackets and as 00 in the hex column.
  EXPECT_NE(all.out.find("\n  frequency         [280.4875   ]  32 38 30 2E 34 38 37 35 00 00 00\n"), std::string::npos)
      << all.out;
}

// Names from a file hold any byte: the text shows glyphs, the JSON keeps every byte.
TEST_F(SettingsFileCommands, NamesNeverReachTheTerminalAsControls) {
  PagerSettings hostile = start_up_record();
  // An array copied with memcpy, because the name holds a zero byte in its middle. It opens with
  // ESC [ 2 J, a terminal's clear-screen sequence.
  const uint8_t name[16] = {0x1B, '[', '2', 'J', 0x07, 0x0A, 0x0D, 0x00, 0x7F, 0x9B, 0xFF, '"', '\\', 'A', ' ', ' '};
  std::memcpy(hostile.customer_name, name, 16);
  hostile.protocol_a = 9;  // outside its list
  std::string path = file("hostile.cfg", hostile);
  for (bool all : {false, true}) {
    CommandRun text = kpap(all ? std::vector<std::string>{"show", path, "--all"} : std::vector<std::string>{"show", path});
    // The cast is needed where char is signed: the UTF-8 bytes of the glyphs would be negative
    // there and count as below 0x20.
    for (char c : text.out) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
    EXPECT_EQ(text.out.find('\x7F'), std::string::npos);
  }
  CommandRun json = kpap({"show", path, "--json"});
  for (unsigned char c : json.out) EXPECT_FALSE(c < 0x20 && c != '\n') << int(c);
  std::optional<std::u32string> shown = json_member_string(json.out, "customer_name");
  ASSERT_TRUE(shown) << json.out;
  ASSERT_EQ(shown->size(), 16u);
  // Each character is turned back into its code page 437 byte. Zero is compared directly, without
  // going through the conversion.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ((*shown)[i] == 0 ? 0 : cp437_from_unicode((*shown)[i]), name[i]) << i;
  EXPECT_NE(json.out.find("\"protocol_a\": {\"index\": 9, \"text\": \"Error\"}"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"capcode_a\": 1111,"), std::string::npos);
  EXPECT_EQ(json.out.front(), '{');
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
}

// A file whose values no editor makes is shown and written as it is, each
// such field warned of once on standard error.
TEST_F(SettingsFileCommands, OutOfRangeFieldsAreWarnedOf) {
  PagerSettings crafted = start_up_record();
  crafted.capcode_a = 3000000;
  crafted.protocol_b = 2;  // the list's error entry, never stepped to
  // These replace the E and S of "  KESTRELWAVE   ", so the warning shows an arrow and an é after
  // the K.
  crafted.user_name[3] = 0x1B;
  crafted.user_name[4] = 0x82;
  std::string path = file("crafted.cfg", crafted);
  CommandRun shown = kpap({"show", path});
  EXPECT_EQ(shown.status, EXIT_DONE);
  const std::string warnings =
      "kpap: warning: capcode_a: 3000000 (0) is not a value the editors make (a capcode is 1 to 7 decimal digits, 8 "
      "to 2,097,151)\n";
  EXPECT_EQ(shown.err.substr(0, warnings.size()), warnings);
  EXPECT_NE(shown.err.find("kpap: warning: protocol_b: "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("kpap: warning: user_name: [  K\xE2\x86\x90\xC3\xA9TRELWAVE"), std::string::npos) << shown.err;
  // Three lines for three fields: user_name has two bad bytes but gets one warning.
  EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 3) << shown.err;
  EXPECT_EQ(shown.err.find('\x1B'), std::string::npos);
  EXPECT_EQ(kpap({"show", startup}).err, "");
}

TEST_F(SettingsFileCommands, DiffListsTheShownFieldsThatDifferAsDiffWould) {
  PagerSettings other = start_up_record();
  // 201119 and the default 201111 both leave 7 when divided by 8, so the frame shown is the same
  // and only the capcode differs.
  other.capcode_c = 201119;
  other.capcode_d = 5;  // not shown: not compared
  std::memcpy(other.user_name, "  SOMEONE ELSE  ", 16);
  other.esid = 1234567;
  other.news_bank_mode = 7;
  PagerSettings error_entry = start_up_record();
  error_entry.news_bank_mode = 5;  // shown as Error like 7
  std::string a = startup, b = file("b.cfg", other), c = file("c.cfg", error_entry);

  CommandRun same = kpap({"diff", a, a});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  CommandRun different = kpap({"diff", a, b});
  EXPECT_EQ(different.status, 1);
  // The ESID differs too but is listed only with --esid.
  EXPECT_EQ(different.out,
            "capcode_c: 0201111 (7) -> 0201119 (7)\n"
            "user_name: [  KESTRELWAVE   ] -> [  SOMEONE ELSE  ]\n"
            "news_bank_mode: FIFO -> Error\n");
  CommandRun with_esid = kpap({"diff", a, b, "--esid"});
  EXPECT_NE(with_esid.out.find("esid: 0000000 -> 1234567\n"), std::string::npos);
  // Both sides read "Error", so the stored numbers are added to tell them apart; FIFO against
  // Error above needs none.
  EXPECT_EQ(kpap({"diff", c, b}).out.find("news_bank_mode: Error (5) -> Error (7)\n") != std::string::npos, true);
  CommandRun trouble = kpap({"diff", a, dir + "/missing.cfg"});
  // As with diff itself, 0 means no differences, 1 differences and 2 trouble.
  EXPECT_EQ(trouble.status, 2);
  EXPECT_EQ(trouble.out, "");
}

// A name's PC characters reach a JSON reader as the characters the screens show.
TEST_F(SettingsFileCommands, DiffJsonGivesNamesAsTheirCharacters) {
  PagerSettings other = start_up_record();
  std::memcpy(other.customer_name, "Caf\x82 \x9C 5\xFF       ", 16);
  CommandRun diff = kpap({"diff", startup, file("b.cfg", other), "--json"});
  EXPECT_EQ(diff.status, 1);
  std::optional<size_t> differences = json_member_at(diff.out, "differences");
  ASSERT_TRUE(differences) << diff.out;
  // The search starts at the differences member, so a "b" earlier in the output cannot be taken
  // for the field's value.
  std::optional<std::u32string> b = json_member_string(diff.out, "b", *differences);
  ASSERT_TRUE(b) << diff.out;
  EXPECT_EQ(*b, U"[Caf\u00E9 \u00A3 5\u00A0       ]");
}

TEST_F(SettingsFileCommands, UsageTroubleIsStatusTwoWithTheShortUsage) {
  CommandRun r = kpap({"show"});
  EXPECT_EQ(r.status, EXIT_USAGE);
  EXPECT_EQ(r.err, "kpap: 'show' needs a settings file\n(short usage)\n");
  CommandRun help = kpap({"help", "set"});
  EXPECT_EQ(help.status, EXIT_DONE);
  // rfind with position 0 can match only at the very start, so this checks a prefix and leaves the
  // rest of the help text free to change.
  EXPECT_EQ(help.out.rfind("Usage: kpap set FILE FIELD=VALUE...", 0), 0u);
  EXPECT_EQ(kpap({"help", "frob"}).status, EXIT_USAGE);
  EXPECT_EQ(kpap({"read", "--help"}).out.rfind("Usage: kpap read", 0), 0u);
}

}  // namespace
