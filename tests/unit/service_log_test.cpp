/*
 * Checks the service log from the single line up to the file on disk. Line tests build an entry,
 * format it with service_log_line and read it back with the CSV reader, which shows that quoting
 * and glyphs survive the round trip. File tests steer service_log_write through environment
 * variables, set for one test by ScopedEnv, and look at the resulting file and at the failures
 * gathered in the fixture's reports. Others call append_record directly, with odd file types and
 * with several processes at once. The final test covers the time stamp.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "service_log/log_reader.h"
#include "platform/append_file.h"
#include "platform/posix/file_ops.h"
#include "platform/process.h"
#include "service_log/csv.h"
#include "service_log/service_log.h"
#include "settings/pager_settings.h"

#include "tests/support/children.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so a missing log fails the caller's comparison
// and not this function.
std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnv {
 public:
  // The old value is copied because setenv may invalidate what getenv returned. had_ tells a
  // variable that was unset from one that was empty, a difference that matters for KPAP_LOG. The
  // name is kept as a pointer and must outlive the object; the tests pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class ServiceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir("kpap-log-");
    // The list is static because the reporter below captures nothing and so cannot reach a fixture
    // object. It therefore outlives a test and has to be cleared here.
    reports.clear();
    context.reporter = [](const char* path, const char* reason) { reports.push_back(std::string(path) + ": " + reason); };
    context.front_end = "command";
  }
  void TearDown() override { fs::remove_all(dir); }
  // An entry as after a write, with settings taken from a record. The customer name mixes a comma,
  // quotes, control bytes and a byte above 0x7F, so that CSV quoting and glyphs are both needed.
  // The names are 16 bytes without a terminator, hence memcpy.
  static ServiceLogEntry written_entry() {
    PagerSettings record{};
    record.capcode_a = 1111;
    record.capcode_b = 101111;
    record.capcode_c = 2097151;
    record.esid = 7654321;
    const uint8_t customer[16] = {'A', 'C', 'M', 'E', ',', ' ', '"', 'Q', '"', 0x07, 0x0A, 0x1B, 0x00, 0x82, ' ', ' '};
    std::memcpy(record.customer_name, customer, 16);
    std::memcpy(record.user_name, "  KESTRELWAVE   ", 16);
    ServiceLogEntry entry;
    entry.operation = "write";
    entry.device = "/dev/ttyUSB0";
    entry.code = 0;
    entry.text = "done";
    service_log_take(entry, record);
    return entry;
  }
  std::string dir;
  ServiceLogContext context;
  static std::vector<std::string> reports;
};
std::vector<std::string> ServiceLog::reports;

TEST_F(ServiceLog, ALineIsOneCsvRecordWithNamesAsGlyphs) {
  context.batch("/plans/fleet, north.csv", 3);
  context.bench("1798519200123-4242", "usb-cable-A", "");
  ServiceLogEntry entry = written_entry();
  // The cell holds commas and quotes of its own and must come back from the CSV reader unchanged.
  entry.row_values = "capcode_a=0001111 (7),\"user_name=[Smith, J        ]\"";
  std::string line = service_log_line(context, entry, "2026-12-24T04:05:06.789+01:00");
  // The last two bytes are the record's own "\r\n"; before them no control byte may stand, not
  // even inside quotes, so a record stays on one line.
  for (char c : line.substr(0, line.size() - 2)) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(service_log_header() + line, table, error)) << error;
  ASSERT_EQ(table.records.size(), 2u);
  EXPECT_EQ(table.records[0],
            (CsvRecord{"time", "front_end", "device", "operation", "result", "result_text", "esid", "capcode_a", "capcode_b",
                       "capcode_c", "customer_name", "user_name", "plan", "row", "device_node", "run", "station",
                       "row_values", "host", "taken_over"}));
  // The cells follow the header's order. Names keep their padding blanks, and the last cell,
  // taken_over, is empty.
  EXPECT_EQ(table.records[1],
            (CsvRecord{"2026-12-24T04:05:06.789+01:00", "command", "/dev/ttyUSB0", "write", "0", "done", "7654321", "1111",
                       "101111", "2097151",
                       // BEL, LF, ESC, NUL and 0x82 as the glyphs the screens show for them
                       "ACME, \"Q\"\xE2\x80\xA2\xE2\x97\x99\xE2\x86\x90 \xC3\xA9  ", "  KESTRELWAVE   ",
                       "/plans/fleet, north.csv", "3", "/dev/ttyUSB0", "1798519200123-4242", "usb-cable-A",
                       "capcode_a=0001111 (7),\"user_name=[Smith, J        ]\"", host_name(), ""}));
}

// The device, the result's text (with a file system's reason) and the plan
// come from outside as well: no control byte of theirs reaches the file.
TEST_F(ServiceLog, NoColumnHoldsAControlByte) {
  context.batch("/plans/\x1b]0;x\x07.csv", 1);
  ServiceLogEntry entry = written_entry();
  entry.device = "/dev/tty\x1b[2J";
  entry.text = "Cannot open file: a\rb! (No such file)";
  std::string line = service_log_line(context, entry, "2026-12-24T04:05:06+01:00");
  for (char c : line.substr(0, line.size() - 2)) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(line, table, error)) << error;
  ASSERT_EQ(table.records.size(), 1u);
  // Read without the header, so the cells are reached by position: 2 is the device, 5 the result's
  // text and 12 the plan.
  EXPECT_EQ(table.records[0][2], "/dev/tty\xE2\x86\x90[2J");
  EXPECT_EQ(table.records[0][5], "Cannot open file: a\xE2\x99\xAA" "b! (No such file)");
  EXPECT_EQ(table.records[0][12], "/plans/\xE2\x86\x90]0;x\xE2\x80\xA2.csv");
  context.batch("", 0);
}

// No settings are taken into the entry, so the ESID, capcodes and names are left empty, not
// written as 0. With plan and row that makes eight empty cells before the device node, then three
// for run, station and row values.
TEST_F(ServiceLog, UnknownSettingsAndNoBatchLeaveTheirColumnsEmpty) {
  ServiceLogEntry entry;
  entry.operation = "service-off";
  entry.device = "/dev/ttyS0";
  entry.code = 2;
  entry.text = "interrupted";
  // The device node is the device itself where no link leads elsewhere.
  EXPECT_EQ(service_log_line(context, entry, "T"),
            "T,command,/dev/ttyS0,service-off,2,interrupted,,,,,,,,,/dev/ttyS0,,,," + host_name() + ",\r\n");
}

TEST_F(ServiceLog, TheFileStartsWithTheHeaderInDirectoriesMadeForItAndGrowsByLines) {
  std::string path = dir + "/state/kpap/service-log.csv";
  // KPAP_LOG has to be unset, not empty: unset lets the path follow from XDG_STATE_HOME, while
  // empty turns the log off.
  ScopedEnv log("KPAP_LOG", nullptr), state("XDG_STATE_HOME", (dir + "/state").c_str());
  service_log_write(context, written_entry());
  service_log_write(context, written_entry());
  std::string text = text_of(path);
  ASSERT_EQ(text.rfind(service_log_header(), 0), 0u) << text;
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(text, table, error)) << error;
  // The header and two lines: the second write found the file there and added no second header.
  EXPECT_EQ(table.records.size(), 3u);
  struct stat info;
  ASSERT_EQ(stat((dir + "/state/kpap").c_str(), &info), 0);
  // The directory made for the log is open to its owner alone, and the file grants nothing to
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
  EXPECT_TRUE(reports.empty());
  for (const auto& entry : fs::directory_iterator(dir + "/state/kpap"))
    EXPECT_EQ(entry.path().filename(), "service-log.csv");  // no temporary left behind
}

// KPAP_LOG decides when it is set, even when empty. Next comes XDG_STATE_HOME if it is an absolute
// path; an empty or relative one is passed over for .local/state under HOME. With none of them set
// there is no path and so no log.
TEST_F(ServiceLog, WhereTheLogGoes) {
  const struct {
    const char* kpap_log;
    const char* state_home;
    const char* home;
    std::string path;
  } cases[] = {
      {"/var/log/kpap.csv", "/state", "/home/tech", "/var/log/kpap.csv"},
      {"", "/state", "/home/tech", ""},  // set empty: no log
      {nullptr, "/state", "/home/tech", "/state/kpap/service-log.csv"},
      {nullptr, "", "/home/tech", "/home/tech/.local/state/kpap/service-log.csv"},
      {nullptr, "relative", "/home/tech", "/home/tech/.local/state/kpap/service-log.csv"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // These end with each pass of the loop and put the variables back, so no case sees the
    // settings of the one before.
    ScopedEnv log("KPAP_LOG", c.kpap_log), state("XDG_STATE_HOME", c.state_home), home("HOME", c.home);
    EXPECT_EQ(service_log_path(), c.path) << (c.kpap_log ? c.kpap_log : "-") << " " << (c.state_home ? c.state_home : "-");
  }
}

TEST_F(ServiceLog, TurnedOffWritesNothingAndReportsNothing) {
  ScopedEnv log("KPAP_LOG", "");
  // HOME points into the test's directory, so a log written to the default place in spite of the
  // setting would be found there.
  ScopedEnv home("HOME", dir.c_str());
  ScopedEnv state("XDG_STATE_HOME", nullptr);
  service_log_write(context, written_entry());
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(reports.empty());
}

TEST_F(ServiceLog, ALogThatCannotBeWrittenIsReportedOnce) {
  // A regular file where the path needs a directory makes the write fail for root as well, which
  // taking away permissions would not.
  std::ofstream(dir + "/file") << "in the way";
  std::string path = dir + "/file/kpap/service-log.csv";
  ScopedEnv log("KPAP_LOG", path.c_str());
  service_log_write(context, written_entry());
  service_log_write(context, written_entry());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + ": Not a directory");
}

// Directories are made for the default place, but not for a path given in KPAP_LOG; there the
// missing directory is reported and nothing is created.
TEST_F(ServiceLog, ANamedLogGetsNoDirectoriesMade) {
  std::string path = dir + "/missing/deep/log.csv";
  ScopedEnv log("KPAP_LOG", path.c_str());
  service_log_write(context, written_entry());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir + "/missing"));
}

// A full disk: the record cut short says why, the next one starts on a line
// of its own, and the batch's resume still finds every whole line.
TEST_F(ServiceLog, AFullDiskNeverGluesTwoRecords) {
  std::string path = dir + "/log.csv";
  ScopedEnv log("KPAP_LOG", path.c_str());
  // Writes one finished batch row and then clears the batch from the context, so that the plan and
  // row do not carry over to a later write.
  auto row_done = [this](int row) {
    ServiceLogEntry entry = written_entry();
    entry.operation = "batch-row";
    entry.code = 0;
    context.batch("/plans/a.csv", row);
    service_log_write(context, entry);
    context.batch("", 0);
  };
  row_done(1);
  file_write_room = 40;  // the second row's line is cut short
  row_done(2);
  file_write_room = SIZE_MAX;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + ": No space left on device");
  row_done(3);
  std::string text = text_of(path);
  std::vector<std::string> lines;
  // Text after the last "\r\n" is not collected, so a count of four also shows that the cut record
  // is followed by a line end and the last line is complete.
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << text;  // the header, row 1, row 2 cut short, row 3
  EXPECT_EQ(lines[2].size(), 40u);
  // Rows 1 and 3 have one digit each and the time has a fixed width, so whole records of the two
  // are equally long.
  EXPECT_EQ(lines[3].size(), lines[1].size());  // whole, from its time on (the times may differ in any digit)
  LogReading reading;
  std::string error;
  ASSERT_TRUE(service_log_parse(text, reading, error)) << error;
  EXPECT_EQ(reading.passed_over, std::vector<int>{3});
  ASSERT_EQ(reading.lines.size(), 2u);
  EXPECT_EQ(reading.cell(reading.lines[0], "row"), "1");
  EXPECT_EQ(reading.cell(reading.lines[1], "row"), "3");
}

TEST_F(ServiceLog, ANonRegularFileIsRefused) {
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(append_record(fifo.c_str(), "h\n", 2, "x\n", 2, true).text, "not a regular file");  // seen before it is opened: never blocks
  ASSERT_EQ(mkdir((dir + "/directory").c_str(), 0700), 0);
  EXPECT_FALSE(append_record((dir + "/directory").c_str(), "h\n", 2, "x\n", 2, true).ok());
}

// Two programs appending at once: every line lands whole, the header once.
TEST_F(ServiceLog, ProgramsAppendingAtOnceNeverMixTheirLines) {
  // The directory does not exist yet, so the writers also compete in creating it, the file and its
  // header.
  std::string path = dir + "/shared/service-log.csv";
  constexpr int WRITERS = 4, LINES = 200;
  std::string header = "time,writer,payload\r\n";
  run_children(WRITERS, [&](int w) {
    // A record is 3006 bytes, its payload one letter repeated: 'a' for writer 0, 'b' for writer 1
    // and so on. A piece of another writer's record inside it would show as a wrong letter or a
    // wrong length.
    std::string line = "t," + std::to_string(w) + "," + std::string(3000, static_cast<char>('a' + w)) + "\r\n";
    for (int i = 0; i < LINES; ++i)
      if (!append_record(path.c_str(), header.data(), header.size(), line.data(), line.size(), true).ok()) return false;
    return true;
  });
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(text_of(path), table, error)) << error;
  // One header and 4 * 200 lines, 801 records: a lost line or a second header changes the count.
  ASSERT_EQ(table.records.size(), static_cast<size_t>(1 + WRITERS * LINES));
  EXPECT_EQ(table.records[0], (CsvRecord{"time", "writer", "payload"}));
  for (size_t r = 1; r < table.records.size(); ++r) {
    const CsvRecord& record = table.records[r];
    ASSERT_EQ(record.size(), 3u);
    int w = std::stoi(record[1]);
    EXPECT_EQ(record[2], std::string(3000, static_cast<char>('a' + w)));
  }
}

TEST(LocalTime, IsIso8601WithItsOffset) {
  std::string t;
  {
    // In a POSIX TZ value the sign counts westward, so -05:30 is a zone five and a half hours
    // ahead of UTC and must be written as +05:30.
    ScopedEnv tz("TZ", "XST-05:30");
    tzset();
    char text[32];
    local_time_iso8601(text);
    t = text;
  }
  // The old TZ is back once the block has ended, but the C library has to be told, or later tests
  // could still run in the test's zone.
  tzset();
  // 19 characters for date and time, 4 for the point and milliseconds and 6 for the offset make
  // 29, so the offset starts at index 23.
  ASSERT_EQ(t.size(), 29u) << t;
  EXPECT_EQ(t[19], '.');
  EXPECT_EQ(t.find_first_not_of("0123456789", 20), 23u) << t;  // milliseconds
  EXPECT_EQ(t.substr(23), "+05:30");
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], 'T');
  EXPECT_EQ(t[13], ':');
}

}  // namespace
