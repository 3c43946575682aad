#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/help_text.h"
#include "cli/encoding.h"
#include "platform/cp437.h"
#include "tests/support/json_text.h"

namespace {

// The words are taken by value because argv needs writable characters. The pointers end with this
// call, so whatever the parser keeps in line must be a copy. No program name comes first and no
// null pointer last: the parser has only argc to go by.
bool parse(std::vector<std::string> words, CommandLine& line, std::string& error) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), line, error);
}

TEST(CommandLine, TakesEachCommandWithItsOptionsInAnyOrder) {
  // One object serves all the parses below, so each parse has to start its lists afresh. If the
  // write's assignments stayed, the set after it would show four instead of two.
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"read", "--json", "-p", "COM2", "--service", "-o", "out.cfg"}, line, error)) << error;
  EXPECT_EQ(line.command, Command::read);
  EXPECT_EQ(line.port, "COM2");
  EXPECT_EQ(line.output, "out.cfg");
  EXPECT_TRUE(line.json && line.service);

  // Options may stand on either side of the operand, and the long form splits at its first equals
  // sign only: --set=user_name=A B gives "user_name=A B".
  ASSERT_TRUE(parse({"write", "--set", "capcode_a=1111", "f.cfg", "--set=user_name=A B", "--port=/dev/ttyUSB0"}, line, error))
      << error;
  EXPECT_EQ(line.operands, (std::vector<std::string>{"f.cfg"}));
  EXPECT_EQ(line.assignments, (std::vector<std::string>{"capcode_a=1111", "user_name=A B"}));
  EXPECT_EQ(line.port, "/dev/ttyUSB0");

  // For set, the words after the file are assignments without --set. Further equals signs belong
  // to the value, and -oout.cfg carries its value in the same word.
  ASSERT_TRUE(parse({"set", "f.cfg", "capcode_a=8", "user_name==x=", "-oout.cfg"}, line, error)) << error;
  EXPECT_EQ(line.operands, (std::vector<std::string>{"f.cfg"}));
  EXPECT_EQ(line.assignments, (std::vector<std::string>{"capcode_a=8", "user_name==x="}));
  EXPECT_EQ(line.output, "out.cfg");

  ASSERT_TRUE(parse({"batch", "plan.csv", "--template", "t.cfg", "--resume"}, line, error)) << error;
  EXPECT_EQ(line.template_file, "t.cfg");
  EXPECT_TRUE(line.resume);

  // Under batch each -p adds a station, so the ports form a list in the order given, whichever of
  // the three spellings is used.
  ASSERT_TRUE(parse({"batch", "plan.csv", "-p", "COM1", "--auto", "-p/dev/ttyUSB1", "--port=COM2", "--any-pager"}, line,
                    error))
      << error;
  EXPECT_EQ(line.ports, (std::vector<std::string>{"COM1", "/dev/ttyUSB1", "COM2"}));
  EXPECT_TRUE(line.auto_start && line.any_pager);

  ASSERT_TRUE(parse({"diff", "a.cfg", "pager", "--esid"}, line, error)) << error;
  EXPECT_EQ(line.command, Command::diff);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"a.cfg", "pager"}));
  EXPECT_TRUE(line.esid);

  // The double dash ends the options. Without it, -odd.cfg would read as -o with the value dd.cfg.
  ASSERT_TRUE(parse({"show", "--", "-odd.cfg"}, line, error)) << error;
  EXPECT_EQ(line.operands, (std::vector<std::string>{"-odd.cfg"}));

  // Help wins over the command: the command word becomes the only operand, f.cfg is dropped and
  // the unknown --bogus after it is no error.
  ASSERT_TRUE(parse({"write", "f.cfg", "--help", "--bogus"}, line, error)) << error;
  EXPECT_EQ(line.command, Command::help);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"write"}));
}

TEST(CommandLine, NamesTheWrongWord) {
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"read", "--x"}, "unknown option '--x'"},
      {{"read", "--x=1"}, "unknown option '--x=1'"},
      {{"show", "f.cfg", "--service"}, "option '--service' does not go with 'show'"},
      {{"read", "-p"}, "option '-p' needs a value"},
      // An empty value would quietly mean COM1, or no file at all.
      {{"read", "--port="}, "option '--port' needs a value"},
      {{"read", "-p", ""}, "option '-p' needs a value"},
      {{"read", "-o", ""}, "option '-o' needs a value"},
      {{"batch", "plan.csv", "--template="}, "option '--template' needs a value"},
      {{"write", "f.cfg", "--set", ""}, "option '--set' needs a value"},
      {{"read", "--json=yes"}, "option '--json' takes no value"},
      {{"service"}, "'service' needs on or off"},
      {{"service", "maybe"}, "'service' takes on or off, not 'maybe'"},
      {{"write"}, "'write' needs a settings file"},
      {{"read", "extra"}, "'read' does not take 'extra'"},
      {{"diff", "a.cfg"}, "'diff' needs two settings files or 'pager'"},
      {{"set", "f.cfg"}, "'set' needs a settings file and FIELD=VALUE"},
      {{"set", "f.cfg", "capcode_a"}, "'capcode_a' is not FIELD=VALUE"},
      {{"write", "f.cfg", "--set", "=5"}, "'=5' is not FIELD=VALUE"},
      {{"help", "read", "write"}, "'help' does not take 'write'"},
      {{"batch", "p.csv", "-p", "COM2", "-p", "com2"}, "port 'com2' given twice: each -p is a station of its own"},
      {{"batch", "p.csv", "-p", "/dev/a", "-p", "/dev/a"}, "port '/dev/a' given twice: each -p is a station of its own"},
      {{"batch", "p.csv", "--any-pager"}, "option '--any-pager' goes with '--auto'"},
      {{"write", "f.cfg", "--auto"}, "option '--auto' does not go with 'write'"},
      // A single-valued option given twice with different values.
      {{"read", "-o", "a.cfg", "--output=b.cfg"}, "option '--output' given twice ('a.cfg', 'b.cfg')"},
      {{"read", "-p", "COM1", "-pCOM2"}, "option '-p' given twice ('COM1', 'COM2')"},
      {{"batch", "plan.csv", "--template", "a.cfg", "--template", "b.cfg"},
       "option '--template' given twice ('a.cfg', 'b.cfg')"},
      // One log per run: even the same --log twice is refused, as is --log with --no-log.
      {{"read", "--log", "a.csv", "--log=a.csv"}, "option '--log' given twice"},
      {{"write", "f.cfg", "--log", "a.csv", "--no-log"}, "options '--log' and '--no-log' go one at a time"},
      {{"batch", "p.csv", "--no-log", "--log=a.csv"}, "options '--log' and '--no-log' go one at a time"},
      {{"read", "--log="}, "option '--log' needs a value"},
      {{"read", "--no-log=x"}, "option '--no-log' takes no value"},
      {{"show", "f.cfg", "--no-log"}, "option '--no-log' does not go with 'show'"},
      {{"set", "f.cfg", "capcode_a=8", "--log", "a.csv"}, "option '--log' does not go with 'set'"},
  };
  for (const auto& c : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse(c.words, line, error)) << c.words[0];
    EXPECT_EQ(error, c.error);
  }
}

TEST(CommandLine, RepeatableOptionsAndRepeatsOfTheSameValueAreTaken) {
  const std::vector<std::vector<std::string>> cases = {
      {"read", "-o", "a.cfg", "-o", "a.cfg"},
      {"write", "f.cfg", "--set", "capcode_a=8", "--set", "capcode_b=16"},
      {"batch", "plan.csv", "-p", "COM1", "-p", "COM2"},
  };
  for (const auto& words : cases) {
    CommandLine line;
    std::string error;
    EXPECT_TRUE(parse(words, line, error)) << words[0] << ": " << error;
  }
}

TEST(CommandLine, EveryCommandThatLogsTakesTheLogChoice) {
  for (std::vector<std::string> words : std::vector<std::vector<std::string>>{
           {"read"}, {"service", "on"}, {"write", "f.cfg"}, {"esid"}, {"diff", "a.cfg", "pager"}, {"batch", "p.csv"}}) {
    CommandLine line;
    std::string error;
    std::vector<std::string> with_log = words;
    with_log.insert(with_log.end(), {"--log", "/tmp/x.csv"});
    ASSERT_TRUE(parse(with_log, line, error)) << words[0] << ": " << error;
    EXPECT_TRUE(line.log.given && !line.log.off) << words[0];
    EXPECT_EQ(line.log.where, "/tmp/x.csv");
    words.insert(words.end(), {"--no-log", "--no-log"});
    ASSERT_TRUE(parse(words, line, error)) << words[0] << ": " << error;
    EXPECT_TRUE(line.log.given && line.log.off) << words[0];
  }
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"read"}, line, error));
  EXPECT_FALSE(line.log.given);  // KPAP_LOG decides
}

TEST(CommandLine, HelpForEveryCommand) {
  for (const char* name : {"read", "service", "write", "esid", "show", "set", "diff", "batch", "help"}) {
    std::string text;
    ASSERT_TRUE(command_help(name, text)) << name;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(text.rfind(std::string("Usage: kpap ") + name, 0), 0u) << text;
    if (std::string(name) != "help") {
      EXPECT_NE(text.find("Exit status"), std::string::npos) << name;
    }
    // The space in front keeps a name from being found at the end of a longer word.
    EXPECT_NE(std::string(usage_text()).find(std::string(" ") + name), std::string::npos) << name;
  }
  std::string text;
  EXPECT_FALSE(command_help("nothing", text));
  for (const char* name : {"read", "write", "esid"}) {
    command_help(name, text);
    EXPECT_NE(text.find("--service"), std::string::npos) << name;
  }
  // -p names this system's ports.
  for (const char* name : {"read", "service", "write", "esid", "diff", "batch"}) {
    command_help(name, text);
    EXPECT_NE(text.find(std::string("COM2 or ") + help_port_examples() + ";"), std::string::npos) << name;
    // A %s still in the text would mean that the port examples were never filled in.
    EXPECT_EQ(text.find("%s"), std::string::npos) << name;
  }
}

// Every help text, with this system's own paragraphs in it, fits a console of
// 80 columns without a wrapped line.
TEST(CommandLine, EveryHelpTextFitsEightyColumns) {
  std::vector<std::pair<std::string, std::string>> texts = {{"kpap --help", usage_text()}};
  for (const char* name : {"read", "service", "write", "esid", "show", "set", "diff", "batch", "help"}) {
    std::string text;
    command_help(name, text);
    texts.emplace_back(std::string("kpap help ") + name, text);
  }
  for (const auto& [what, text] : texts) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // A last line without a newline ends at the end of the text; start then becomes size + 1 and
      // the loop stops. Lengths are counted in bytes.
      if (end == std::string::npos) end = text.size();
      EXPECT_LE(end - start, 80u) << what << ": " << text.substr(start, end - start);
      start = end + 1;
    }
  }
}

// Every PC byte is one character in JSON and maps back to itself; the JSON
// holds no byte a terminal would act on.
TEST(Encoding, JsonKeepsEveryByteAndGlyphsShowEveryByte) {
  uint8_t bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  std::string json = json_pc_bytes(bytes, 256);
  size_t pos = 0;
  std::u32string decoded = json_decode_string(json, pos);
  EXPECT_EQ(pos, json.size());
  ASSERT_EQ(decoded.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    int back = decoded[i] == 0 ? 0 : cp437_from_unicode(decoded[i]);
    EXPECT_EQ(back, i) << "code point " << static_cast<uint32_t>(decoded[i]);
  }
  EXPECT_EQ(json.substr(0, 7), "\"\\u0000");
  EXPECT_NE(json.find(" !\\\"#"), std::string::npos);
  EXPECT_NE(json.find("[\\\\]"), std::string::npos);
  EXPECT_NE(json.find("}~\xE2\x8C\x82\xC3\x87"), std::string::npos);  // 0x7F and 0x80 as their glyphs
  for (unsigned char c : json) EXPECT_FALSE(c < 0x20 || c == 0x7F);

  std::string glyphs = glyph_text(bytes, 256);
  for (char c : glyphs) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
  EXPECT_EQ(glyph_text(reinterpret_cast<const uint8_t*>("\x1b[2J"), 4), "\xE2\x86\x90[2J");
  EXPECT_EQ(trim_right("Alphanumeric     "), "Alphanumeric");
  EXPECT_EQ(trim_right("   "), "");
}

// UTF-8 text stays as it is, with escapes only where JSON or a terminal needs them.
TEST(Encoding, JsonOfTextEscapesOnlyWhatItMust) {
  struct Case {
    std::string text, json;
  } cases[] = {
      {"Caf\xC3\xA9 \xC2\xA3", "\"Caf\xC3\xA9 \xC2\xA3\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\x1B[2J\n\x7F", "\"\\u001B[2J\\u000A\\u007F\""},
      {"\xC2\x9B" "1m", "\"\\u009B1m\""},            // C1 control as UTF-8
      {"\x82\xC3(\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\""},  // stray and cut-short bytes
      {"\xC0\xAF\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong, surrogate
      {"\xF0\x9F\x93\x9F", "\"\xF0\x9F\x93\x9F\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

}  // namespace
