// The service log as a run reads it: done rows and claims by position and by
// the row's set of values, the file read by offset, replaced or upgraded
// under a reader, and claims that two programs never share.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "service_log/csv.h"
#include "service_log/csv_log.h"
#include "service_log/log_index.h"
#include "service_log/run_liveness.h"
#include "service_log/service_log.h"

#include "tests/support/children.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr char PLAN[] = "/plans/acme.csv";
constexpr char ROW[] = "capcode_a=1000001,user_name=Jones";
constexpr int64_t MINUTE = 60 * 1000;

struct Line {
  const char* operation;
  const char* result;
  const char* text;
  const char* run;
  const char* host = "bench-b";
  const char* values = ROW;
  const char* plan = PLAN;
  const char* taken_over = "";
  const char* row = "1";
};

std::string line(const Line& l) {
  return csv_record({"2026-12-24T09:00:00+00:00", "command", "/dev/ttyUSB0", l.operation, l.result, l.text, "", "", "",
                     "", "", "", l.plan, l.row, "/dev/ttyUSB0", l.run, "/dev/ttyUSB0", l.values, l.host, l.taken_over});
}
std::string claim(const char* run, const char* host = "bench-b") { return line({"batch-claim", "0", "claim", run, host}); }
std::string release(const char* run, const char* host = "bench-b") {
  return line({"batch-claim", "0", "release", run, host});
}
std::string done(const char* run, const char* values = ROW, const char* plan = PLAN) {
  return line({"batch-row", "0", "done", run, "bench-b", values, plan});
}

ClaimLiveness liveness(int64_t now) {
  // 200 runs on this host, 300 has ended.
  return {{"bench-a", "5000-100"}, now, [](const std::string& run) { return run == "4000-200"; }};
}

LogIndex index_of(const std::string& lines, int64_t seen = 0) {
  LogIndex index;
  std::string error;
  EXPECT_TRUE(index.read(service_log_header() + lines, seen, error)) << error;
  return index;
}

TEST(LogClaims, WhichClaimsHold) {
  const struct {
    const char* what;
    std::string lines;
    int64_t now;
    int held;
  } cases[] = {
      {"this run's own", claim("5000-100", "bench-a"), 0, 1},
      {"a live process here", claim("4000-200", "bench-a"), 0, 1},
      {"an ended process here", claim("4000-300", "bench-a"), 0, 0},
      {"another host, read 9 minutes ago", claim("7-9"), 9 * MINUTE, 1},
      {"another host, read 10 minutes ago and silent since", claim("7-9"), 10 * MINUTE, 0},
      {"given back", claim("7-9") + release("7-9"), 0, 0},
      {"two claims, one given back", claim("7-9") + claim("7-9") + release("7-9"), 0, 1},
      {"a release by another run gives nothing back", claim("7-9") + release("8-9"), 0, 1},
      {"an older kpap's words, the host in the text",
       line({"batch-claim", "", "claim bench-b", "7-9", ""}) + line({"batch-claim", "", "claim bench-c", "8-9", ""}) +
           line({"batch-claim", "", "release bench-b", "7-9", ""}),
       0, 1},
      {"another row's values", line({"batch-claim", "0", "claim", "7-9", "bench-b", "capcode_a=8"}), 0, 0},
      {"another plan", line({"batch-claim", "0", "claim", "7-9", "bench-b", ROW, "/plans/b.csv"}), 0, 0},
      {"a torn line among them", "2026-12-24T09:5\r\n" + claim("7-9"), 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(index_of(c.lines).key_state(PLAN, ROW, liveness(c.now)).held, c.held) << c.what;
}

// Another host's run is judged by this reader's clock since its newest line
// was read, never by the time stamps its own clock wrote.
TEST(LogClaims, AnotherHostIsHeardFromByItsNewLines) {
  LogIndex index = index_of(claim("7-9"), 0);
  std::string error;
  ASSERT_TRUE(index.read(line({"service-on", "0", "done", "7-9", "bench-b", ""}), 8 * MINUTE, error));
  EXPECT_EQ(index.key_state(PLAN, ROW, liveness(17 * MINUTE)).held, 1);
  EXPECT_EQ(index.key_state(PLAN, ROW, liveness(18 * MINUTE)).held, 0);
}

TEST(LogClaims, AnEndedRunsClaimIsTakenOverOnce) {
  LogIndex index = index_of(line({"batch-claim", "0", "claim", "4000-300", "bench-a", ROW, PLAN, "", "7"}));
  KeyState state = index.key_state(PLAN, ROW, liveness(0));
  ASSERT_TRUE(state.takeable);
  EXPECT_EQ(state.takeable->run, "4000-300");
  EXPECT_EQ(state.takeable->row, 7);
  EXPECT_EQ(state.takeable->station, "/dev/ttyUSB0");
  EXPECT_FALSE(state.takeable->live);
  std::string error;
  ASSERT_TRUE(index.read(line({"batch-claim", "0", "claim", "5000-100", "bench-a", ROW, PLAN, "4000-300"}), 0, error));
  state = index.key_state(PLAN, ROW, liveness(0));
  EXPECT_FALSE(state.takeable);
  EXPECT_EQ(state.held, 1);
  // A run that ended between its row's done line and the release holds nothing to take over.
  EXPECT_FALSE(index_of(claim("4000-300", "bench-a") + done("4000-300")).key_state(PLAN, ROW, liveness(0)).takeable);
  std::vector<OpenClaim> open = index.claims(PLAN, liveness(0));
  ASSERT_EQ(open.size(), 2u);  // by row: the claim that took row 7 over, then the ended one
  EXPECT_TRUE(open[0].live);
  EXPECT_EQ(open[1].run, "4000-300");
  EXPECT_FALSE(open[1].live);
}

// A row is the set of its fields: the order of the plan's columns, empty
// columns and the plan's directory make no other row.
TEST(LogDoneRows, ARowIsItsSetOfValuesInAPlanKnownByItsFileName) {
  const struct {
    const char* what;
    const char* values;
    const char* plan;
    bool done;
  } cases[] = {
      {"as logged", ROW, PLAN, true},
      {"columns reordered", "user_name=Jones,capcode_a=1000001", PLAN, true},
      {"an empty column added", "capcode_a=1000001,capcode_b=,user_name=Jones", PLAN, true},
      {"another directory, another case", ROW, "/mnt/share/plans/ACME.CSV", true},
      {"a Windows path", ROW, "C:\\plans\\Acme.csv", true},
      {"a value more", "capcode_a=1000001,capcode_b=5,user_name=Jones", PLAN, false},
      {"a value changed", "capcode_a=1000001,user_name=Jonas", PLAN, false},
      {"another plan", ROW, "/plans/acme-2.csv", false},
  };
  LogIndex index = index_of(done("1-5"));
  for (const auto& c : cases) {
    RowKey key;
    key.values = c.values;
    EXPECT_EQ(index.rows_done(c.plan, {key}, "5000-100")[0] != RowDone::no, c.done) << c.what;
  }
}

TEST(LogDoneRows, DoneSinceTheRunBeganIsByPositionInTheLog) {
  LogIndex index = index_of(done("1-5") + line({"batch-row", "3", "failed", "1-5"}));
  index.begin_run();
  std::string error;
  ASSERT_TRUE(index.read(done("5000-100") + done("8-9"), 0, error));
  RowKey key;
  key.values = ROW;
  EXPECT_EQ(index.rows_done(PLAN, {key, key, key, key}, "5000-100"),
            (std::vector<RowDone>{RowDone::before, RowDone::this_run, RowDone::by_another_run, RowDone::no}));
  EXPECT_EQ(index.key_state(PLAN, ROW, liveness(0)).done_since, 2);
}

// 100,000 plan rows against 100,000 done lines of other values: matched by
// hashing, so this takes a moment rather than minutes.
TEST(LogDoneRows, ManyRowsAgainstManyLinesAreMatchedByHashing) {
  constexpr int ROWS = 100000;
  std::string lines;
  for (int i = 0; i < ROWS; ++i)
    lines += done("1-5", ("capcode_a=" + std::to_string(i + (i % 2 ? ROWS : 0))).c_str());
  LogIndex index = index_of(lines);
  std::vector<RowKey> keys(ROWS);
  for (int i = 0; i < ROWS; ++i) keys[static_cast<size_t>(i)].values = "capcode_a=" + std::to_string(i);
  std::vector<RowDone> found = index.rows_done(PLAN, keys, "");
  int count = 0;
  for (RowDone d : found) count += d != RowDone::no;
  EXPECT_EQ(count, ROWS / 2);
}

TEST(LogUpgrade, AnOlderHeaderGetsTodaysWithEveryLineKept) {
  const std::string old_header = "time,front_end,device,operation,result,result_text,esid,capcode_a,capcode_b,capcode_c,"
                                 "customer_name,user_name,plan,row\r\n";
  const std::string old_line = "2026-12-24T04:00:00+00:00,command,/dev/x,batch-row,0,done,7654321,1001,2001,3001,"
                               "\"ACME, Inc\",Row one,/plans/a.csv,5";
  const std::string pad(service_log_columns().size() - 14, ',');
  const struct {
    const char* what;
    std::string text;
    std::string upgraded;  // "" when nothing is to be done
  } cases[] = {
      {"lines of the old layout", old_header + old_line + "\r\n", service_log_header() + old_line + pad + "\r\n"},
      {"line ends of LF alone, a torn line kept as it was",
       old_header + old_line + "\n2026-12-24T04:0\n", service_log_header() + old_line + pad + "\r\n2026-12-24T04:0\r\n"},
      {"today's header", service_log_header() + old_line + "\r\n", ""},
      {"no header of the log", "a,b\r\n" + old_line + "\r\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    std::string upgraded;
    EXPECT_EQ(csv_log_upgraded(c.text, upgraded), !c.upgraded.empty()) << c.what;
    if (!c.upgraded.empty()) {
      EXPECT_EQ(upgraded, c.upgraded) << c.what;
    }
  }
}

TEST(RunLiveness, AProcessHereIsTheRunsOwnOrNone) {
  // A child of this program that waits, and one that runs another program.
  pid_t same = fork();
  ASSERT_GE(same, 0);
  if (same == 0) {
    pause();
    _exit(0);
  }
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  uint64_t started = 0;
  std::string program;
  ASSERT_TRUE(process_identity(same, started, program));
  // Once the other child runs its program, its name says so.
  for (std::string name; process_identity(other, started, name) && name != "sleep";) usleep(1000);
  ASSERT_TRUE(process_identity(same, started, program));
  const std::string pid = std::to_string(same), stamp = std::to_string(started);
  const struct {
    const char* what;
    std::string run;
    bool alive;
  } cases[] = {
      {"its process, stamped", "1000-" + pid + "-" + stamp, true},
      {"its process, as an older kpap named runs", "1000-" + pid, true},
      {"another process given its pid", "1000-" + pid + "-" + std::to_string(started + 1), false},
      {"this very process", "1000-" + std::to_string(getpid()), false},
      {"a process of another program", "1000-" + std::to_string(other), false},
      {"no run id", "garbage", false},
  };
  for (const auto& c : cases) EXPECT_EQ(run_alive_here(c.run), c.alive) << c.what;
  // Killed, and not yet waited for: ended all the same.
  kill(same, SIGKILL);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(same), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(run_alive_here("1000-" + pid + "-" + stamp)) << "ended";
  for (pid_t child : {same, other}) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

class CsvLog : public ::testing::Test {
 protected:
  void SetUp() override { path = (dir = make_temp_dir("kpap-csv-log-")) + "/service-log.csv"; }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::unique_ptr<CsvServiceLog> open(const char* run = "5000-100") {
    auto log = std::make_unique<CsvServiceLog>(path, false);
    log->warn = [this](const std::string& text) { warnings.push_back(text); };
    log->local_run_alive = [](const std::string& r) { return r != "4000-300"; };  // the one ended run
    std::string reason;
    EXPECT_TRUE(log->begin({"bench-a", run}, reason)) << reason;
    return log;
  }
  void write(const std::string& text, std::ios::openmode mode = std::ios::app) {
    std::ofstream(path, std::ios::binary | mode) << text;
  }
  std::string text() {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<RowDone> rows_done(ServiceLog& log, int count = 1) {
    RowKey key;
    key.values = ROW;
    std::vector<RowDone> found;
    std::string reason;
    EXPECT_TRUE(log.rows_done(PLAN, std::vector<RowKey>(static_cast<size_t>(count), key), found, reason)) << reason;
    return found;
  }
  ClaimRequest request(int available = 1) {
    ClaimRequest r;
    r.plan = PLAN;
    r.row = 1;
    r.key.values = ROW;
    r.available = available;
    r.station = r.device = "/dev/ttyUSB1";
    return r;
  }

  std::string dir, path;
  std::vector<std::string> warnings;
};

// After the first read only what was appended since is read; a line still
// being written is read once it is ended.
TEST_F(CsvLog, ReadsWhatWasAppendedSince) {
  write(service_log_header() + done("1-5"));
  auto log = open();
  EXPECT_EQ(rows_done(*log, 2), (std::vector<RowDone>{RowDone::before, RowDone::no}));
  std::string next = done("8-9");
  write(next.substr(0, 30));
  EXPECT_EQ(rows_done(*log, 2), (std::vector<RowDone>{RowDone::before, RowDone::no}));
  write(next.substr(30));
  EXPECT_EQ(rows_done(*log, 2), (std::vector<RowDone>{RowDone::before, RowDone::by_another_run}));
  EXPECT_EQ(rows_done(*log, 2), (std::vector<RowDone>{RowDone::before, RowDone::by_another_run}));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(CsvLog, ALogReplacedOrTruncatedWhileReadIsReadAgainWithAWarning) {
  write(service_log_header() + done("1-5") + done("1-6"));
  auto log = open();
  // Rotated: a new file in its place holding one line the run knew and one it did not.
  std::filesystem::rename(path, path + ".1");
  write(service_log_header() + done("1-6") + done("8-9"));
  EXPECT_EQ(rows_done(*log, 4), (std::vector<RowDone>{RowDone::before, RowDone::before, RowDone::by_another_run,
                                                      RowDone::no}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "replaced, truncated or rotated while it was read: read again from its start");
  // Truncated in place, then a line appended.
  write(service_log_header(), std::ios::trunc);
  write(done("8-10"));
  EXPECT_EQ(rows_done(*log, 4).back(), RowDone::by_another_run);
  EXPECT_EQ(warnings.size(), 2u);
}

// The first append to a log of an older header rewrites it with today's; a
// reader that read it before sees the same lines once, and no warning.
TEST_F(CsvLog, AnOlderLogIsUpgradedBeforeTheFirstAppend) {
  const std::string old_header = "time,front_end,device,operation,result,result_text,esid,capcode_a,capcode_b,capcode_c,"
                                 "customer_name,user_name,plan,row,device_node,run,station,row_values\r\n";
  write(old_header + done("1-5").substr(0, done("1-5").size() - std::string(",bench-b,\r\n").size()) + "\r\n");
  auto reader = open("6000-100");
  EXPECT_EQ(rows_done(*reader, 2), (std::vector<RowDone>{RowDone::before, RowDone::no}));
  auto writer = open();
  ClaimResult claimed = writer->claim(request());
  EXPECT_EQ(claimed.outcome, ClaimOutcome::claimed) << claimed.reason;
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(text(), table, error)) << error;
  ASSERT_EQ(table.records.size(), 3u);
  for (const CsvRecord& record : table.records) EXPECT_EQ(record.size(), service_log_columns().size());
  EXPECT_EQ(table.records[2][3], "batch-claim");
  EXPECT_EQ(table.records[2][5], "claim");
  EXPECT_EQ(table.records[2][18], "bench-a");
  EXPECT_EQ(rows_done(*reader, 2), (std::vector<RowDone>{RowDone::before, RowDone::no}));
  std::vector<OpenClaim> open_claims;
  std::string reason;
  ASSERT_TRUE(reader->claims(PLAN, open_claims, reason)) << reason;
  EXPECT_EQ(open_claims.size(), 1u);
  EXPECT_TRUE(warnings.empty()) << warnings[0];
}

TEST_F(CsvLog, AClaimCountsLiveClaimsAndRowsDoneSinceTheRunBegan) {
  write(service_log_header() + done("1-5"));  // done before: --again programs it once more
  auto log = open();
  EXPECT_EQ(log->claim(request()).outcome, ClaimOutcome::claimed);
  EXPECT_EQ(log->claim(request()).outcome, ClaimOutcome::taken);
  std::string reason;
  ASSERT_TRUE(log->release(request(), reason)) << reason;
  EXPECT_EQ(log->claim(request()).outcome, ClaimOutcome::claimed);
  ASSERT_TRUE(log->release(request(), reason)) << reason;
  write(done("8-9"));
  EXPECT_EQ(log->claim(request()).outcome, ClaimOutcome::taken);
  EXPECT_EQ(log->claim(request(2)).outcome, ClaimOutcome::claimed);
}

TEST_F(CsvLog, AClaimOfAnEndedRunIsTakenOverAndNamed) {
  write(service_log_header() + line({"batch-claim", "0", "claim", "4000-300", "bench-a", ROW, PLAN, "", "3"}));
  auto log = open();
  ClaimResult first = log->claim(request(2));
  ASSERT_EQ(first.outcome, ClaimOutcome::claimed);
  ASSERT_TRUE(first.taken_over);
  EXPECT_EQ(first.taken_over->run, "4000-300");
  EXPECT_EQ(first.taken_over->row, 3);
  ClaimResult second = log->claim(request(2));
  EXPECT_EQ(second.outcome, ClaimOutcome::claimed);
  EXPECT_FALSE(second.taken_over);
  // The next reader sees the takeover in the log.
  auto other = open("6000-100");
  std::vector<OpenClaim> open_claims;
  std::string reason;
  ASSERT_TRUE(other->claims(PLAN, open_claims, reason));
  EXPECT_EQ(open_claims.size(), 3u);
  EXPECT_EQ(other->claim(request(3)).taken_over, std::nullopt);
}

TEST_F(CsvLog, ALogThatIsNoLogCannotBeBegunOrClaimedOn) {
  write("name,capcode_a\r\nx,1\r\n");
  CsvServiceLog log(path, false);
  std::string reason;
  EXPECT_FALSE(log.begin({"bench-a", "5000-100"}, reason));
  EXPECT_EQ(reason, "line 1 is not the service log's header");
  ClaimResult claimed = log.claim(request());
  EXPECT_EQ(claimed.outcome, ClaimOutcome::failed);
  EXPECT_EQ(text(), "name,capcode_a\r\nx,1\r\n");
}

// Programs claiming the rows of one plan at once: each row's values are claimed as often as the plan has them.
TEST_F(CsvLog, ProgramsClaimingAtOnceNeverShareARow) {
  constexpr int PROGRAMS = 4, ROWS = 12;
  run_children(PROGRAMS, [this](int) {
    CsvServiceLog log(path, false);
    log.local_run_alive = [](const std::string&) { return true; };  // a sibling done early still holds its rows
    std::string reason;
    if (!log.begin({"bench-a", "1-" + std::to_string(getpid())}, reason)) return false;
    for (int row = 0; row < ROWS; ++row) {
      ClaimRequest r = request(2);
      r.row = row + 1;
      r.key.values = "capcode_a=" + std::to_string(1000 + row % 6);  // each value twice
      if (log.claim(r).outcome == ClaimOutcome::failed) return false;
    }
    return true;
  });
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(text(), table, error)) << error;
  EXPECT_EQ(table.records.size(), 1u + ROWS);
  std::map<std::string, int> per_value;
  for (size_t r = 1; r < table.records.size(); ++r) ++per_value[table.records[r][17]];
  EXPECT_EQ(per_value.size(), 6u);
  for (const auto& [value, count] : per_value) EXPECT_EQ(count, 2) << value;
}

}  // namespace
