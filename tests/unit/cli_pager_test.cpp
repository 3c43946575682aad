// The command line's pager commands and its batch, run in-process on the
// virtual platform against the simulated pager.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "tests/support/program_state.h"
#include "cli/cli.h"
#include "link/link.h"
#include "platform/help_text.h"
#include "service_log/csv.h"
#include "settings/option_codec.h"
#include "settings/config_file.h"
#include "settings/pager_settings.h"
#include "tests/support/environment.h"
#include "tests/support/command_run.h"
#include "tests/support/fixture.h"
#include "tests/support/json_text.h"
#include "tests/support/key_waits.h"
#include "tests/support/observe.h"
#include "tests/support/sim_peer.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Both directions of the line, in order: ">16" sent by the program, "<16" by the pager.
std::vector<std::string> line_bytes() {
  // Each recorded event becomes three characters, a direction sign and two hexadecimal digits, so
  // two runs can be compared as plain vectors of strings and a mismatch can be given as a
  // position. The byte needs two digits, which leaves room to spare in the eight-character buffer.
  std::vector<std::string> out;
  char text[8];
  for (const LineEvent& e : virt_line('1')) {
    std::snprintf(text, sizeof text, "%c%02X", e.to_pager ? '>' : '<', e.byte);
    out.push_back(text);
  }
  return out;
}

class PagerCommands : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    dir = make_temp_dir("kpap-cli-pager-");
    log = (fs::path(dir) / "service-log.csv").string();
    set_environment("KPAP_LOG", log.c_str());
    attach(true);
  }
  void TearDown() override {
    keep_no_service_log();
    fs::remove_all(dir);
    ProgramTest::TearDown();
  }
  void attach(bool service_mode) {
    peer = std::make_unique<SignallingPeer>(service_mode);
    std::memcpy(peer->pager.memory + 80, "PAGER USER NAME ", NAME_LENGTH);
    virt_attach('1', peer.get());
  }
  std::string file(const std::string& name, const PagerSettings& record) {
    uint8_t stored[CONFIG_STORED_MAX];
    int n = config_stored_form(record, stored);
    std::string path = (fs::path(dir) / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stored), n);
    return path;
  }
  static PagerSettings start_up() {
    PagerSettings record{};
    load_defaults(record);
    return record;
  }
  std::vector<CsvRecord> log_lines() {
    std::ifstream in(log, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    CsvTable table;
    std::string error;
    EXPECT_TRUE(csv_read(text, table, error)) << error;
    if (!table.records.empty()) table.records.erase(table.records.begin());
    return table.records;
  }
  // Columns of a log line: operation (3), result (4), result_text (5), esid (6), plan (12), row (13).
  static std::string column(const CsvRecord& line, int i) { return line[static_cast<size_t>(i)]; }

  std::string dir, log;
  // Must stay alive while it is attached, since the port holds only the pointer taken in attach.
  std::unique_ptr<SignallingPeer> peer;
};

// The line as the screens leave it after the same operation.
std::vector<std::string> screens_line(const std::function<void()>& prepare, std::vector<KeyCode> keys) {
  // The reset comes before prepare, which may attach a pager or fill the global settings that the
  // reset would otherwise undo. The line record is cleared after serial_init, so it starts with
  // the operation itself. The keys are queued before main_loop because it runs in this same
  // thread, and the key lists of the caller end with KEY_ESC to leave the screens.
  reset_program_state();
  prepare();
  serial_init(screen_link);
  virt_clear_line();
  for (KeyCode k : keys) virt_key(k);
  answer_key_waits();
  main_loop(screens);
  return line_bytes();
}

// Runs each operation twice, first through the screens by key presses and then as a command, and
// compares the bytes on the line in both directions. The screens' record is the reference, so a
// change in the protocol shared by both passes here, while a change in one of them fails.
TEST_F(PagerCommands, EachCommandPutsTheScreensBytesOnTheLine) {
  PagerSettings written = start_up();
  // 1119 is 139 * 8 + 7, so its frame is 7 like that of the start-up capcodes (101111 for B). A
  // capcode with another frame would be stopped by the frame check and no byte would be sent.
  written.capcode_a = 1119;
  std::memcpy(written.user_name, "COMMAND LINE    ", 16);
  std::string path = file("written.cfg", written);
  const KeyCode down = KEY_DOWN;
  const struct {
    const char* what;
    bool service_mode;
    std::vector<std::string> words;
    std::vector<KeyCode> keys;
    bool screens_record_is_written;
  } cases[] = {
      {"service on", false, {"service", "on"}, {KEY_F5, KEY_ESC}, false},
      {"read", true, {"read"}, {KEY_F3, KEY_ESC}, false},
      {"write", true, {"write", path}, {KEY_F4, KEY_ESC}, true},
      {"service off", true, {"service", "off"}, {KEY_F6, KEY_ESC}, false},
      {"esid", true, {"esid"}, {down, down, down, down, down, down, down, down, down, KEY_SPACE, KEY_F1, KEY_ESC}, false},
      {"pager refusing", false, {"read"}, {KEY_F3, KEY_ESC}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected = screens_line(
        [&] {
          attach(c.service_mode);
          // The write command takes its settings from the file; the screens take them from the
          // global record, so the same values are put there by hand.
          if (c.screens_record_is_written) settings = written;
        },
        c.keys);
    // The command starts from the same reset state and a new pager, so that a difference in the
    // bytes comes from the command and not from what the screens left behind. KPAP_LOG is set
    // again after the reset so that this run logs to the test's own file.
    reset_program_state();
    set_environment("KPAP_LOG", log.c_str());
    attach(c.service_mode);
    std::vector<std::string> words = c.words;
    CommandRun run = kpap(words);
    std::vector<std::string> got = line_bytes();
    // A pager in operation mode accepts "service on" and refuses the read of the last case. The
    // size is tested first because that read has a single word and no words[1].
    bool accepted = c.service_mode || (c.words.size() > 1 && c.words[1] == "on");
    EXPECT_EQ(run.status, accepted ? EXIT_DONE : EXIT_FAILED) << run.err;
    // Finds the length of the common beginning, which is the position of the first difference.
    // With 10 bytes received, 12 expected and the first 10 equal, it stops at 10, the shorter
    // length, and only the size check fails.
    size_t first = 0;
    while (first < got.size() && first < expected.size() && got[first] == expected[first]) ++first;
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(first, std::min(got.size(), expected.size())) << "the first difference, counted in bytes";

    // Two empty records would compare as equal, so a case in which the screens sent nothing must
    // fail here.
    ASSERT_FALSE(expected.empty());
  }
}

TEST_F(PagerCommands, ReadPrintsOrSavesTheSettingsAndLogsThem) {
  CommandRun text = kpap({"read"});
  EXPECT_EQ(text.status, EXIT_DONE) << text.err;
  EXPECT_NE(text.out.find("[PAGER USER NAME ]  user_name\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.err, "");  // not a terminal: no progress

  CommandRun json = kpap({"read", "--json"});
  // rfind with position 0 can match only at the start of the text, so the result object has to
  // come first in the output.
  EXPECT_EQ(json.out.rfind("{\n  \"result\": {\"code\": 0, \"text\": \"The pager replies 'OK'. No error found.\"},\n", 0), 0u)
      << json.out;
  EXPECT_NE(json.out.find("\"user_name\": \"PAGER USER NAME \""), std::string::npos);

  // Goes through the file and back: show reads what read -o saved, so the name can only come from
  // the pager by way of the file.
  ASSERT_EQ(kpap({"read", "-o", (fs::path(dir) / "read.cfg").string()}).status, EXIT_DONE);
  CommandRun shown = kpap({"show", (fs::path(dir) / "read.cfg").string()});
  EXPECT_NE(shown.out.find("[PAGER USER NAME ]"), std::string::npos);

  // Four commands ran but three lines are expected, because show works on a file and logs nothing.
  // Column 1 tells how the operation was started, column 2 the port and column 11 the user name,
  // with its padding blank kept.
  std::vector<CsvRecord> lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const CsvRecord& line : lines) {
    EXPECT_EQ(column(line, 1), "command");
    EXPECT_EQ(column(line, 2), "virtual COM1");
    EXPECT_EQ(column(line, 3), "read");
    EXPECT_EQ(column(line, 4), "0");
    EXPECT_EQ(column(line, 11), "PAGER USER NAME ");
  }
}

TEST_F(PagerCommands, AFailureSaysTheMessageAndItsStatusIsOne) {
  attach(false);  // in operation mode: it answers SYN with 'G'
  const std::string not_in_service =
      "The pager is not in service mode. Please put it into service mode and retry!";
  // The output path is given although the read must fail, to check that no file is created before
  // there are settings to save.
  CommandRun read = kpap({"read", "-o", (fs::path(dir) / "never.cfg").string()});
  EXPECT_EQ(read.status, EXIT_FAILED);
  EXPECT_EQ(read.err, "kpap: " + not_in_service + " (code 5)\n");
  EXPECT_EQ(read.out, "");
  EXPECT_FALSE(fs::exists((fs::path(dir) / "never.cfg").string()));

  // With --json the failure goes to standard output as an object that holds the result alone, with
  // no settings after it.
  CommandRun json = kpap({"esid", "--json"});
  EXPECT_EQ(json.status, EXIT_FAILED);
  EXPECT_EQ(json.out, "{\n  \"result\": {\"code\": 5, \"text\": \"" + not_in_service + "\"}\n}\n");

  // Taking the device off the port turns a refusal by the pager into a failure of the line itself.
  // The two are told apart in the log, where the first command has code 5 and this one code 25.
  virt_attach('1', nullptr);  // no device at all
  CommandRun missing = kpap({"service", "on"});
  EXPECT_EQ(missing.status, EXIT_FAILED);
  EXPECT_NE(missing.err.find("Error in serial communication! (virtual COM1"), std::string::npos) << missing.err;

  std::vector<CsvRecord> lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(column(lines[0], 4), "5");
  EXPECT_EQ(column(lines[0], 5), not_in_service);
  EXPECT_EQ(column(lines[0], 11), "");  // nothing read: no settings
  EXPECT_EQ(column(lines[2], 4), "25");
}

// diff --json prints its object when a side cannot be read, with that side's failure as the result.
TEST_F(PagerCommands, DiffJsonGivesTheResultOfASideThatCannotBeRead) {
  attach(false);  // in operation mode: it cannot be read
  const std::string cfg = file("a.cfg", start_up()), missing = (fs::path(dir) / "missing.cfg").string();
  // The path inside a JSON string: a Windows path's backslashes come doubled.
  std::string missing_in_json;
  for (char ch : missing) missing_in_json += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  const struct {
    std::vector<std::string> args;
    std::string result;
  } cases[] = {
      {{"diff", cfg, "pager", "--json"},
       "{\"code\": 5, \"text\": \"The pager is not in service mode. Please put it into service mode and retry!\"}"},
      {{"diff", missing, cfg, "--json"},
       "{\"code\": 14, \"text\": \"Cannot open file: " + missing_in_json + "! (No such file or directory)\"}"},
  };
  for (const auto& c : cases) {
    CommandRun r = kpap(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.out, "{\n  \"result\": " + c.result + "\n}\n");
  }
}

// A file the command could not write (or a template that is no file) is
// refused before the port opens: not a byte on the line, and usage's status.
TEST_F(PagerCommands, ANameThatIsNoFileIsRefusedBeforeThePortOpens) {
  const std::string cfg = file("a.cfg", start_up());
  std::string plan = (fs::path(dir) / "plan.csv").string();
  std::ofstream(plan) << "capcode_a\n1119\n";
  struct Case {
    std::vector<std::string> words;
    std::string said;  // the start of the one line on standard error
  };
  std::vector<Case> cases = {{{"read", "-o", dir}, "-o " + dir},
                             {{"read", "--service", "-o", dir}, "-o " + dir},
                             {{"set", dir, "user_name=X"}, "set " + dir},
                             {{"batch", plan, "--template", dir}, "--template " + dir}};
#ifdef _WIN32
  // Names of devices, which a file's open would reach instead: the null
  // device, the pager's own line; and a stream inside a file.
  for (std::string device : {"NUL", "COM1", "rd:x"}) cases.push_back({{"read", "-o", device}, "-o " + device});
#endif
  for (const Case& c : cases) {
    virt_clear_line();
    CommandRun r = kpap(c.words);
    EXPECT_EQ(r.status, EXIT_USAGE) << c.said;
    EXPECT_EQ(r.err.rfind("kpap: " + c.said + ": ", 0), 0u) << r.err;
    EXPECT_EQ(line_bytes(), std::vector<std::string>{}) << c.said;
  }
}

TEST_F(PagerCommands, WriteAppliesSetToTheFilesSettingsAndPrintsTheNewEsid) {
  PagerSettings in_file = start_up();
  std::string path = file("fleet.cfg", in_file);
  Bytes before;
  {
    // The inner block closes the file before the command opens it. Its bytes are kept to show
    // later that --set changed the settings in memory and not the file.
    std::ifstream in(path, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The values of --set are laid over the record read from the file. "Jones" has five characters
  // and reaches the pager padded with blanks to the full sixteen of the name field.
  CommandRun r = kpap({"write", path, "--set", "capcode_a=1119", "--set", "user_name=Jones"});
  ASSERT_EQ(r.status, EXIT_DONE) << r.err;
  EXPECT_EQ(r.out, "7654321\n");  // the ESID in the pager's bank 7, as read back
  EXPECT_EQ(std::memcmp(peer->pager.memory + 80, "Jones           ", 16), 0);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), before);  // the file itself is not changed

  // Two refusals at different stages. The value 1 lies below the smallest capcode, 8, and is
  // refused as a usage error. The value 1000 is a valid capcode, but 1000 / 8 leaves 0 while the
  // file's capcode A has frame 7, so the frame check ends the command with the failure status.
  CommandRun refused = kpap({"write", path, "--set", "capcode_a=1"});
  EXPECT_EQ(refused.status, EXIT_USAGE);
  EXPECT_EQ(refused.err, "kpap: capcode_a: '1' refused: a capcode is 1 to 7 decimal digits, 8 to 2,097,151\n");
  CommandRun frames = kpap({"write", path, "--set", "capcode_b=1000"});
  EXPECT_EQ(frames.status, EXIT_FAILED);
  EXPECT_EQ(frames.err, "kpap: Frame values of all addresses must be the same! (code 23)\n");

  CommandRun esid = kpap({"esid"});
  EXPECT_EQ(esid.status, EXIT_DONE);
  // Seven digits and the newline.
  EXPECT_EQ(esid.out.size(), 8u);
  EXPECT_NE(esid.out, "0000000\n");
  // The esid command logs two lines, one for the operation and one for reading the number back, so
  // with the write there are three. Column 7 is capcode A, and the number in column 6 must be the
  // one the command printed.
  std::vector<CsvRecord> lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);  // the refused value and the frame check reached no pager
  EXPECT_EQ(column(lines[0], 3), "write");
  EXPECT_EQ(column(lines[0], 7), "1119");
  EXPECT_EQ(column(lines[0], 11), "Jones           ");
  EXPECT_EQ(column(lines[1], 3), "esid");  // the verdict, before the ESID is read
  EXPECT_EQ(column(lines[1], 6), "");
  EXPECT_EQ(column(lines[2], 3), "esid-read");
  EXPECT_EQ(column(lines[2], 6) + "\n", esid.out);
  EXPECT_EQ(column(lines[2], 7), "");  // no settings of the pager known
}

// A crafted file is written as it is, and the fields no editor makes are warned of.
TEST_F(PagerCommands, WriteWarnsOfOutOfRangeFieldsAndWritesThemAsTheyAre) {
  PagerSettings crafted = start_up();
  // One above the highest value the editors make, 7E, but still within the seven bits the image
  // has for it, so it reaches the pager unchanged.
  crafted.security_command = 0x7F;
  CommandRun r = kpap({"write", file("crafted.cfg", crafted)});
  EXPECT_EQ(r.status, EXIT_DONE) << r.err;
  EXPECT_EQ(r.err,
            "kpap: warning: security_command: 7F (Hex) is not a value the editors make (1 to 2 hexadecimal digits, 01 "
            "to 7E)\n");
  // The expected memory is built by the same encoder the program uses. The comparison covers banks
  // 0 to 6, 7 * 16 = 112 bytes, and leaves out bank 7, where the pager keeps its ESID.
  OptionImage image;
  encode_options(crafted, image);
  EXPECT_EQ(std::memcmp(peer->pager.memory, image, 7 * 16), 0);
}

TEST_F(PagerCommands, ServiceWrapsOneCommandInServiceModeOnAndOff) {
  attach(false);
  CommandRun r = kpap({"read", "--service"});
  EXPECT_EQ(r.status, EXIT_DONE) << r.err;
  EXPECT_FALSE(peer->pager.service_mode);
  // The read has no line of its own. Its outcome is carried by the service-on line, as the
  // interrupted read in ASignalEndsTheCommandCleanly shows.
  std::vector<CsvRecord> lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(column(lines[0], 3), "service-on");
  EXPECT_EQ(column(lines[1], 3), "service-off");
}

// Every line after the pager was read carries its ESID: a write refused at
// bank 2 and the F6 after it, as much as the read itself.
TEST_F(PagerCommands, LinesAfterTheReadCarryThePagersEsid) {
  attach(false);
  add_faults(*peer, "a5:nak");
  CommandRun r = kpap({"write", file("fleet.cfg", start_up()), "--service"});
  EXPECT_EQ(r.status, EXIT_FAILED);
  std::vector<CsvRecord> lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string esid = column(lines[0], 6);
  EXPECT_EQ(esid, "7654321");
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(column(lines[i], 6), esid) << column(lines[i], 3);
  EXPECT_EQ(column(lines[1], 4), "17");
  EXPECT_EQ(column(lines[2], 3), "service-off");
}

TEST_F(PagerCommands, ALogThatCannotBeWrittenIsSaidOnceAndStopsNothing) {
  // A plain file stands where the log path needs a directory, so opening the log fails with "Not a
  // directory" whatever rights the test runs with.
  std::ofstream((fs::path(dir) / "file").string()) << "in the way";
  std::string path = dir + "/file/service-log.csv";
  set_environment("KPAP_LOG", path.c_str());
  attach(false);
  CommandRun r = kpap({"read", "--service"});  // two operations, two lines that cannot be written
  EXPECT_EQ(r.status, EXIT_DONE);
  EXPECT_EQ(r.err, "kpap: service log " + path + ": Not a directory (the operation goes on without it)\n");
  EXPECT_NE(r.out.find("user_name"), std::string::npos);
}

// Ctrl-C in the middle of a read: the read ends at once as Ctrl-B would end
// it, nothing is saved, --service still returns the pager to operation mode
// and the log says why.
TEST_F(PagerCommands, ASignalEndsTheCommandCleanly) {
  std::string out = (fs::path(dir) / "out.cfg").string();
  // The old contents show that the output file is left alone until a read has succeeded; opening
  // it for writing earlier would have emptied it.
  std::ofstream(out) << "the old file";
  virt_set_line_time_us(1042);  // the signal comes while the program waits for a byte
  peer->signal_on_byte = 0xC9;  // the read command of bank 4
  CommandRun r = kpap({"read", "--service", "-o", out});
  EXPECT_EQ(r.status, EXIT_INTERRUPTED);
  EXPECT_EQ(r.err, "kpap: interrupted\n");
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old file");
  EXPECT_FALSE(peer->pager.service_mode);
  // The interruption came during the read, yet it stands in the service-on line with code 2. The
  // return to operation mode still ran and has its own line with code 0.
  std::vector<CsvRecord> lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(column(lines[1], 3), "service-off");
  EXPECT_EQ(column(lines[1], 4), "0");
  EXPECT_EQ(column(lines[0], 3), "service-on");
  EXPECT_EQ(column(lines[0], 4), "2");
  EXPECT_EQ(column(lines[0], 5), "interrupted");
  // The read commands go up by one with the bank, 0xC9 for bank 4 and 0xCA for bank 5, so the
  // absence of 0xCA shows that the read stopped inside bank 4.
  EXPECT_EQ(sent(0xCA), 0);  // bank 5 never asked for
}

}  // namespace

namespace {

// Adds a plan of five rows and five pagers of its own to the fixture. The pagers wait unattached;
// operator_answers puts them on the port one after the other as the batch asks for them. Until
// then the pager of PagerCommands is the one on the port, which lets a test check that a refused
// plan sent it nothing.
class Batch : public PagerCommands {
 protected:
  void SetUp() override {
    PagerCommands::SetUp();
    plan = (fs::path(dir) / "fleet.csv").string();
    // The capcodes rise by 8 from row to row, so each one keeps frame 1 (1001 = 125 * 8 + 1, 2009
    // = 251 * 8 + 1) and a row passes the frame check. The name in the second row holds a comma
    // and has to be quoted.
    std::ofstream(plan, std::ios::binary) << "capcode_a,capcode_b,capcode_c,user_name\r\n"
                                             "1001,2001,3001,Row one\r\n"
                                             "1009,2009,3009,\"Row two, B\"\r\n"
                                             "1017,2017,3017,Row three\r\n"
                                             "1025,2025,3025,Row four\r\n"
                                             "1033,2033,3033,Row five\r\n";
    for (auto& p : pagers) p = std::make_unique<SignallingPeer>(false);
  }
  // The operator's answers; before each answer whose index is in connect,
  // the next pager is connected.
  void operator_answers(std::vector<std::string> answers, std::vector<int> connect) {
    // The lambda copies the list of indexes because it is called later, while the batch runs.
    // next_pager goes on counting across calls, so a test that starts a second batch must set it
    // back first, or the index would run past the five pagers.
    virt_operator_lines(std::move(answers), [this, connect](int index) {
      for (size_t k = 0; k < connect.size(); ++k)
        if (connect[k] == index) virt_attach('1', pagers[next_pager++].get());
    });
  }
  // Leaves out the lines that a batch logs for other operations, such as service-off, so the
  // result has one entry for each logged row.
  std::vector<CsvRecord> row_lines() {
    std::vector<CsvRecord> rows;
    for (CsvRecord& line : log_lines())
      if (column(line, 3) == "batch-row") rows.push_back(line);
    return rows;
  }
  std::string plan;
  std::unique_ptr<SignallingPeer> pagers[5];
  size_t next_pager = 0;
};

TEST_F(Batch, ProgramsEachRowRetriesAndSkipsAFailureAndResumesWhatIsLeft) {
  add_faults(*pagers[2], "A5:nak");  // the third pager refuses bank 2, every time
  operator_answers({"", "", "", "r", "s", "", ""}, {0, 1, 2, 5, 6});
  CommandRun r = kpap({"batch", plan});
  EXPECT_EQ(r.status, EXIT_FAILED);
  // Refused at bank 2: the pager read back is named by what it holds, row 3's capcodes and its own names.
  const std::string held = " (the pager holds ESID 7654321, capcode A 0001017, B 0002017, C 0003017, customer "
                           "[    VARODYNE    ], user [  KESTRELWAVE   ], read back)";
  const std::string failed = "Pager 3 of 5 failed: 8031 cannot receive data from PC!; banks 0-1 written, 2-6 as before: write again" +
                             held + "\nr retries, s skips, q stops (type the letter, then Enter)\n";
  EXPECT_EQ(r.err,
            "Pager 1 of 5 (capcode A 1001, Row one): connect it and press Enter; s skips, q stops\n"
            "row 1 (capcode A 1001, Row one): written and verified, ESID 7654321\n"
            "Pager 2 of 5 (capcode A 1009, Row two, B): connect it and press Enter; s skips, q stops\n"
            "row 2 (capcode A 1009, Row two, B): written and verified, ESID 7654321\n"
            "Pager 3 of 5 (capcode A 1017, Row three): connect it and press Enter; s skips, q stops\n" +
                failed + failed +
                "row 3 (capcode A 1017, Row three): skipped: 8031 cannot receive data from PC!; banks 0-1 written, 2-6 as before: write again" + held + "\n"
                "Pager 4 of 5 (capcode A 1025, Row four): connect it and press Enter; s skips, q stops\n"
                "row 4 (capcode A 1025, Row four): written and verified, ESID 7654321\n"
                "Pager 5 of 5 (capcode A 1033, Row five): connect it and press Enter; s skips, q stops\n"
                "row 5 (capcode A 1033, Row five): written and verified, ESID 7654321\n"
                "4 done (0 before), 1 skipped, 0 failed, 0 left; plan " + plan + ", log " + log + "\n");
  // Each pager programmed with its row, back in operation mode.
  const char* names[5] = {"Row one         ", "Row two, B      ", nullptr, "Row four        ", "Row five        "};
  for (int i : {0, 1, 3, 4}) {
    EXPECT_EQ(std::memcmp(pagers[i]->pager.memory + 80, names[i], 16), 0) << i;
    EXPECT_FALSE(pagers[i]->pager.service_mode) << i;
  }
  EXPECT_EQ(std::memcmp(pagers[2]->pager.memory + 80, "  KESTRELWAVE   ", 16), 0);
  std::vector<CsvRecord> rows = row_lines();
  ASSERT_EQ(rows.size(), 6u);
  // Row 3's retried attempt keeps a line of its own, then its skip.
  const char* results[6] = {"0", "0", "17", "17", "0", "0"};
  const int numbers[6] = {1, 2, 3, 3, 4, 5};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(column(rows[i], 12), plan);
    EXPECT_EQ(column(rows[i], 13), std::to_string(numbers[i]));
    EXPECT_EQ(column(rows[i], 4), results[i]);
  }
  EXPECT_EQ(column(rows[2], 5).rfind("failed: 8031 cannot receive data from PC!; banks 0-1 written", 0), 0u)
      << column(rows[2], 5);
  rows.erase(rows.begin() + 2);
  // Refused at bank 2: the pager read back holds row 3's capcodes and its own names.
  EXPECT_EQ(column(rows[2], 5),
            "skipped: 8031 cannot receive data from PC!; banks 0-1 written, 2-6 as before: write again; the pager "
            "holds ESID 7654321, capcode A 0001017, B 0002017, C 0003017, customer [    VARODYNE    ], user "
            "[  KESTRELWAVE   ], read back");
  EXPECT_EQ(column(rows[2], 7), "1017");
  EXPECT_EQ(column(rows[2], 11), "  KESTRELWAVE   ");
  EXPECT_EQ(column(rows[1], 7), "1009");
  EXPECT_EQ(column(rows[1], 11), "Row two, B      ");
  EXPECT_EQ(column(rows[0], 6), "7654321");  // the ESID read back by the verification
  // stdout: row and ESID of each pager done.
  EXPECT_EQ(r.out, "1,7654321\n2,7654321\n4,7654321\n5,7654321\n");

  // Resumed: only the third row is asked for, on a pager that takes it.
  pagers[2] = std::make_unique<SignallingPeer>(false);
  next_pager = 2;
  operator_answers({""}, {0});
  CommandRun resumed = kpap({"batch", plan, "--resume"});
  EXPECT_EQ(resumed.status, EXIT_DONE) << resumed.err;
  EXPECT_NE(resumed.err.find("4 of 5 rows done before, 1 left\n"), std::string::npos);
  EXPECT_NE(resumed.err.find("Pager 1 of 5 (capcode A 1001, Row one): done before, passed over\n"), std::string::npos);
  EXPECT_NE(resumed.err.find("Pager 3 of 5 (capcode A 1017, Row three): connect it"), std::string::npos);
  EXPECT_EQ(resumed.err.find("Pager 4 of 5 (capcode A 1025, Row four): connect"), std::string::npos);
  EXPECT_EQ(std::memcmp(pagers[2]->pager.memory + 80, "Row three       ", 16), 0);
  EXPECT_EQ(resumed.out, "3,7654321\n");
}

// While the operator thinks about a failure with the pager still in service
// mode, the keep-alive keeps it there, as on the screens; before the pager is
// in service mode nothing goes out.
TEST_F(Batch, TheKeepAliveRunsWhileTheOperatorThinks) {
  // Counts the SYN bytes of two runs that differ only in how long the operator thinks. Subtracting
  // them removes the SYNs that the operations themselves send and leaves those of the keep-alive.
  int syn_while_thinking[2] = {};
  for (int think_ms : {0, 100000}) {
    // The log of the first run holds row 1 as done, so it is removed to let the second run start
    // with the same knowledge.
    fs::remove(log);
    next_pager = 0;
    for (auto& p : pagers) p = std::make_unique<SignallingPeer>(false);
    add_faults(*pagers[0], "A5:nak:1");  // the first write refused, the retry goes through
    virt_operator_think_ms(think_ms);
    // Row 1 is refused once, r retries it with success, and q ends the batch at the prompt for row
    // 2. The wait before the first answer is just as long but adds no SYN, since the pager is not
    // yet in service mode.
    operator_answers({"", "r", "q"}, {0});
    kpap({"batch", plan});
    syn_while_thinking[think_ms ? 1 : 0] = pagers[0]->pager.seen[0x16];
    EXPECT_EQ(std::memcmp(pagers[0]->pager.memory + 80, "Row one         ", 16), 0);
  }
  EXPECT_EQ(syn_while_thinking[1] - syn_while_thinking[0], 1);  // one SYN in 100 s after the failure
}

TEST_F(Batch, StopsOnQOrTheEndOfTheInputAndTouchesNoFurtherPager) {
  // The first list ends with q, the second runs out after one answer, which the batch meets as the
  // end of its input.
  for (std::vector<std::string> answers : {std::vector<std::string>{"", "q"}, std::vector<std::string>{""}}) {
    log_lines();
    fs::remove(log);
    next_pager = 0;
    for (auto& p : pagers) p = std::make_unique<SignallingPeer>(false);
    operator_answers(answers, {0, 1});
    CommandRun r = kpap({"batch", plan});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.out, "1,7654321\n");
    // In the run with q the second pager is already on the port when the batch stops, so zero
    // bytes means that the batch kept quiet and not that nothing was connected.
    EXPECT_EQ(pagers[1]->pager.bytes_seen, 0);
    EXPECT_EQ(row_lines().size(), 1u);
  }
}

TEST_F(Batch, TheTemplateGivesEveryPagerItsSettingsAndTheRowItsFields) {
  PagerSettings templ = start_up();
  std::memcpy(templ.customer_name, "ACME PAGING LTD ", 16);
  templ.key_beep = 0;
  std::string path = file("template.cfg", templ);
  // One pager is enough to see the template at work, so the other four rows are skipped.
  operator_answers({"", "s", "s", "s", "s"}, {0});
  kpap({"batch", plan, "--template", path});
  // The plan has no customer name column, so that name can come only from the template. The user
  // name is in both and the row's value wins. The start-up image has bit 0x20 of byte 18 set, so
  // the clear bit below must also come from the template.
  EXPECT_EQ(std::memcmp(pagers[0]->pager.memory + 64, "ACME PAGING LTD ", 16), 0);
  EXPECT_EQ(std::memcmp(pagers[0]->pager.memory + 80, "Row one         ", 16), 0);
  EXPECT_EQ(pagers[0]->pager.memory[18] & 0x20, 0);  // key beeping off, from the template
}

TEST_F(Batch, APlanThatCannotBeProgrammedIsRefusedBeforeAnyPager) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"capcode_a,colour\r\n1001,red\r\n", "column 'colour' is not a field kpap set takes (kpap --list-fields names them)"},
      {"esid\r\n1234567\r\n", "column 'esid' is not a field kpap set takes (kpap --list-fields names them)"},
      {"capcode_a,user_name\r\n1001,ok\r\n7,bad\r\n",
       "line 3: capcode_a: '7' refused: a capcode is 1 to 7 decimal digits, 8 to 2,097,151"},
      {"capcode_a\r\n1001,1009\r\n", "line 2: 2 values for 1 fields"},
      // The frame check of F4, where the row decides every capcode.
      {"capcode_a,capcode_b,capcode_c\r\n1001,2001,3001\r\n1200001,101111,1200001\r\n",
       "line 3: capcode A 1200001 is frame 1, capcode B 101111 frame 7"},
      {"capcode_a,user_name\r\n1001,a\r\n0001001,b\r\n",
       "line 3: capcode A 1001 is also on line 2: an individual address belongs to one pager "
       "(--allow-duplicate-capcodes allows it)"},
  };
  for (const auto& c : cases) {
    std::ofstream(plan, std::ios::binary) << c.text;
    CommandRun r = kpap({"batch", plan});
    EXPECT_EQ(r.status, EXIT_USAGE) << c.text;
    EXPECT_EQ(r.err, "kpap: " + plan + ": " + c.error + "\n");
    EXPECT_EQ(peer->pager.bytes_seen, 0);
  }
  keep_no_service_log();
  CommandRun r = kpap({"batch", dir + "/../" + fs::path(dir).filename().string() + "/fleet.csv", "--resume"});
  EXPECT_EQ(r.status, EXIT_USAGE);
}

// One pager left on the cable: the second row finds the first row's pager,
// refuses it, returns it to operation mode and asks again.
TEST_F(Batch, ThePagerOfAnEarlierRowIsNotWrittenAgain) {
  operator_answers({"", "", "q"}, {0});
  CommandRun r = kpap({"batch", plan});
  EXPECT_EQ(r.status, EXIT_FAILED);
  EXPECT_NE(r.err.find("This is the pager of row 1 (ESID 7654321): connect the next pager\n"
                       "Pager 2 of 5 (capcode A 1009, Row two, B): connect it"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::memcmp(pagers[0]->pager.memory + 80, "Row one         ", 16), 0);
  EXPECT_FALSE(pagers[0]->pager.service_mode);
  EXPECT_EQ(pagers[0]->pager.banks_stored, 7);  // one write
  ASSERT_EQ(row_lines().size(), 1u);
  EXPECT_EQ(r.out, "1,7654321\n");
  // The log says why the pager was left, with what it holds.
  std::vector<CsvRecord> refused;
  for (CsvRecord& line : log_lines())
    if (column(line, 3) == "batch-refused") refused.push_back(line);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(column(refused[0], 5), "this is the pager of row 1 (ESID 7654321): connect the next pager");
  EXPECT_EQ(column(refused[0], 6), "7654321");
  EXPECT_EQ(column(refused[0], 7), "1001");
}

// A pager half written by a NAK at bank 2 is named, on the row's line, in
// JSON and in the log, by the capcodes it now holds: row 3's, not its old ones.
TEST_F(Batch, AHalfWrittenPagerIsNamedByWhatItHoldsNow) {
  add_faults(*pagers[0], "A5:nak");
  operator_answers({"", "s", "q"}, {0});
  CommandRun r = kpap({"batch", plan, "--json"});
  EXPECT_EQ(r.status, EXIT_FAILED);
  size_t row = r.out.find("{\"type\": \"row\", \"row\": 1,");
  ASSERT_NE(row, std::string::npos) << r.out;
  EXPECT_EQ(json_member_number(r.out, "esid", row), 7654321);
  std::optional<size_t> pager = json_member_at(r.out, "pager", row);
  ASSERT_TRUE(pager) << r.out;
  EXPECT_EQ(json_member_number(r.out, "capcode_a", *pager), 1001);
  EXPECT_EQ(json_member_string(r.out, "user_name", *pager), U"  KESTRELWAVE   ");  // bank 5 as before
  EXPECT_NE(r.err.find("(the pager holds ESID 7654321, capcode A 0001001, "), std::string::npos) << r.err;
  std::vector<CsvRecord> rows = row_lines();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(column(rows[0], 6), "7654321");
  EXPECT_EQ(column(rows[0], 7), "1001");
  EXPECT_EQ(column(rows[0], 11), "  KESTRELWAVE   ");
  bool read_back = false;
  for (CsvRecord& line : log_lines()) read_back |= column(line, 3) == "read-after-write" && column(line, 7) == "1001";
  EXPECT_TRUE(read_back);
}

// Ctrl-C while the first pager is read: the row is counted as interrupted,
// not as left, in the summary and its JSON.
TEST_F(Batch, AnInterruptedRowIsCountedAsSuch) {
  operator_answers({""}, {0});
  pagers[0]->signal_on_byte = 0xC3;  // the read command of bank 1
  CommandRun r = kpap({"batch", plan, "--json"});
  EXPECT_EQ(r.status, EXIT_INTERRUPTED);
  EXPECT_NE(r.err.find("0 done (0 before), 0 skipped, 0 failed, 1 interrupted, 4 left"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"interrupted\": 1, \"left\": 4, \"result\": {\"code\": 130, \"text\": \"interrupted\"}"),
            std::string::npos)
      << r.out;
}

// With --json the refusal is a row object for the row asked for, which stays waiting.
TEST_F(Batch, WithJsonTheRefusedPagerIsARowObject) {
  operator_answers({"", "", "q"}, {0});
  CommandRun r = kpap({"batch", plan, "--json"});
  EXPECT_NE(r.out.find("{\"type\": \"row\", \"row\": 2, \"line\": 3, \"result\": {\"code\": -1, \"text\": "
                       "\"This is the pager of row 1 (ESID 7654321): connect the next pager\"}, \"esid\": 7654321}\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"failed\": 0, \"retried\": 0, \"skipped\": 0, \"interrupted\": 0, \"left\": 4, "
                       "\"result\": {\"code\": 1, \"text\": \"rows left\"}"),
            std::string::npos)
      << r.out;
}

// Row 1 logged done by an earlier run: without --resume it is asked for
// again, but the pager that holds its values is refused, not written again.
// A plan run again without --resume or --again is refused before any port is
// touched; with --again the pager holding a done row is still refused.
TEST_F(Batch, APlanWithDoneRowsRunsAgainOnlyWithAgainAndNeverOverADonePager) {
  operator_answers({"", "q"}, {0});
  ASSERT_EQ(kpap({"batch", plan}).out, "1,7654321\n");
  next_pager = 0;
  operator_answers({"", "q"}, {0});
  CommandRun refused = kpap({"batch", plan});
  EXPECT_EQ(refused.status, EXIT_USAGE);
  EXPECT_NE(refused.err.find(": 1 of 5 rows are done in the service log: --resume passes over them, --again programs "
                             "them again on new pagers"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("Pager 1 of 5"), std::string::npos) << refused.err;
  EXPECT_EQ(pagers[0]->pager.banks_stored, 7);  // the first run's write only

  CommandRun r = kpap({"batch", plan, "--again"});
  EXPECT_EQ(r.status, EXIT_FAILED);
  EXPECT_NE(r.err.find("Pager 1 of 5 (capcode A 1001, Row one): connect it and press Enter; s skips, q stops\n"
                       "This is the pager of row 1 (ESID 7654321): connect the next pager\n"
                       "Pager 1 of 5 (capcode A 1001, Row one): connect it"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(pagers[0]->pager.service_mode);
  EXPECT_EQ(pagers[0]->pager.banks_stored, 7);
  EXPECT_EQ(row_lines().size(), 1u);
  EXPECT_EQ(r.out, "");
}

// A log that cannot be read stops a batch before any port is touched, with
// --resume or without; --again warns and goes on.
TEST_F(Batch, ALogThatCannotBeReadStopsTheBatchUnlessAgain) {
  const struct {
    const char* option;
    bool runs;
    const char* consequence;
  } cases[] = {
      {"--resume", false, "a batch needs it to know the rows done; --again runs without"},
      {"", false, "a batch needs it to know the rows done; --again runs without"},
      {"--again", true, "--again: the rows it holds as done are not checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    std::ofstream(log, std::ios::binary) << "not a log\r\n";
    operator_answers({"q"}, {});
    std::vector<std::string> args = {"batch", plan};
    if (*c.option) args.push_back(c.option);
    CommandRun r = kpap(args);
    EXPECT_EQ(r.status, EXIT_FAILED);
    const std::string said = "kpap: service log " + log + ": line 1 is not the service log's header (" +
                             c.consequence + ")\n";
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("Pager 1 of 5") != std::string::npos, c.runs) << r.err;
  }
}

// Only r, s and q answer a failure; Enter alone asks again. s sends the pager,
// still in service mode, back to operation mode before the next row.
TEST_F(Batch, EnterAtTheFailurePromptAsksAgain) {
  add_faults(*pagers[0], "A5:nak");
  // Answer 0 starts row 1, which fails. The empty answer and the blank both bring the question
  // again, s skips the row, and q stops at row 2 with the next pager connected.
  operator_answers({"", "", " ", "s", "q"}, {0, 4});
  CommandRun r = kpap({"batch", plan});
  EXPECT_NE(r.err.find("r retries, s skips, q stops (type the letter, then Enter)\n"
                       "r retries, s skips, q stops (type the letter, then Enter): "
                       "r retries, s skips, q stops (type the letter, then Enter): "),
            std::string::npos)
      << r.err;
  // One write command for bank 2 in total, so neither of the two unclear answers was taken as a
  // retry.
  EXPECT_EQ(pagers[0]->pager.seen[0xA5], 1);  // never retried
  EXPECT_FALSE(pagers[0]->pager.service_mode);
  EXPECT_EQ(column(log_lines().back(), 3), "batch-row");
  std::vector<CsvRecord> lines = log_lines();
  EXPECT_EQ(column(lines[lines.size() - 2], 3), "service-off");  // before the row's line
}

// q, the end of the input and Ctrl-C after a failure each return the pager to operation mode.
TEST_F(Batch, StoppingReturnsThePagerToOperationMode) {
  const struct {
    const char* what;
    std::vector<std::string> answers;
    int status;
  } cases[] = {{"q", {"", "q"}, EXIT_FAILED}, {"end of input", {""}, EXIT_FAILED}, {"Ctrl-C", {""}, EXIT_INTERRUPTED}};
  for (const auto& c : cases) {
    fs::remove(log);
    next_pager = 0;
    for (auto& p : pagers) p = std::make_unique<SignallingPeer>(false);
    add_faults(*pagers[0], "A5:nak");
    // The signal comes with the write command of bank 2, the same byte that the fault refuses, so
    // the interruption falls into the failing write.
    if (std::string(c.what) == "Ctrl-C") pagers[0]->signal_on_byte = 0xA5;
    operator_answers(c.answers, {0});
    CommandRun r = kpap({"batch", plan});
    EXPECT_EQ(r.status, c.status) << c.what << r.err;
    EXPECT_FALSE(pagers[0]->pager.service_mode) << c.what;
    if (std::string(c.what) == "end of input") {
      EXPECT_NE(r.err.find("kpap: end of input: the batch stops\n"), std::string::npos);
    }
    std::vector<CsvRecord> rows = row_lines();
    // A row that was started gets its line in all three endings, which keeps a record of which
    // pager may be partly written.
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(column(rows[0], 7), "1001") << c.what;  // the row's capcodes, though not written
  }
}

TEST_F(Batch, ADryRunChecksThePlanAndTouchesNoPager) {
  PagerSettings templ = start_up();
  // The template already has the name of row 1, so the dry run does not list user_name among the
  // changes of that row. The number in brackets is the frame: 1001 leaves 1 when divided by 8.
  std::memcpy(templ.user_name, "Row one         ", 16);
  std::string path = file("template.cfg", templ);
  CommandRun r = kpap({"batch", plan, "--template", path, "--dry-run"});
  EXPECT_EQ(r.status, EXIT_DONE) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "row 1 (line 2): capcode_a=0001001 (1), capcode_b=0002001 (1), capcode_c=0003001 (1)");
  CommandRun json = kpap({"batch", plan, "--dry-run", "--json"});
  EXPECT_NE(json.out.find("{\"type\": \"row\", \"row\": 2, \"line\": 3, \"sets\": {\"capcode_a\": \"0001009 (1)\""),
            std::string::npos)
      << json.out;
  EXPECT_EQ(peer->pager.bytes_seen, 0);
  EXPECT_EQ(pagers[0]->pager.bytes_seen, 0);
}

// A single command goes on without its log, but a batch stops before the first pager, since the
// log is what --resume and the check for pagers already done rely on.
TEST_F(Batch, ABatchNeedsItsLog) {
  std::ofstream((fs::path(dir) / "file").string()) << "in the way";
  set_environment("KPAP_LOG", (dir + "/file/log.csv").c_str());
  CommandRun r = kpap({"batch", plan});
  EXPECT_EQ(r.status, EXIT_FAILED);
  EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(peer->pager.bytes_seen, 0);
}

// With the log turned off, --resume has nothing to resume from: it says so
// (not that the log cannot be read), as the operator turned it off.
TEST_F(Batch, ResumeWithTheLogTurnedOffSaysThereIsNone) {
  const std::string log_off = help_log_off();  // "KPAP_LOG=" or "KPAP_LOG=NUL"
  const struct {
    std::string environment;
    std::vector<std::string> options;
    std::string off;
  } cases[] = {
      {log_off.substr(log_off.find('=') + 1), {}, log_off},
      {log, {"--no-log"}, "--no-log"},
  };
  for (const auto& c : cases) {
    set_environment("KPAP_LOG", c.environment.c_str());
    std::vector<std::string> words = {"batch", plan, "--resume"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    CommandRun r = kpap(words);
    EXPECT_EQ(r.status, EXIT_USAGE) << c.off;
    EXPECT_EQ(r.err, "kpap: --resume: there is no service log to resume from (" + c.off + " keeps none)\n");
    EXPECT_EQ(peer->pager.bytes_seen, 0);
  }
}

}  // namespace
