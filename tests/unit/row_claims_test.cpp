// Row claims in the service log: which claims still hold, and that two
// programs claiming at once never both get a row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <unistd.h>

#include "service_log/csv.h"
#include "service_log/row_claims.h"
#include "service_log/service_log.h"

#include "tests/support/children.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr char PLAN[] = "/plans/acme.csv";
constexpr char ROW[] = "capcode_a=1000001;user_name=Jones";
// In milliseconds, the unit log_time_ms gives.
constexpr int64_t MINUTE = 60 * 1000;

int64_t at(const char* time) {
  int64_t ms = 0;
  EXPECT_TRUE(log_time_ms(time, ms)) << time;
  return ms;
}

// One log line with the columns a claim reader looks at.
std::string line(const char* time, const char* operation, const char* result, const std::string& text,
                 const char* run, const char* row_values = ROW, const char* plan = PLAN) {
  // Cells are placed by position under service_log_header(), so a column added or moved there has
  // to change here too. The row number is 1 in every line, so no case can tell rows apart by it;
  // only the plan path and the last cell, the row's values, do that.
  return csv_record({time, "command", "/dev/ttyUSB0", operation, result, text, "", "", "", "", "", "", plan, "1",
                     "/dev/ttyUSB0", run, "/dev/ttyUSB0", row_values});
}

RowClaims claims(const std::string& lines, int64_t now, int64_t since = 0) {
  Claimant self{"bench-a", "5000-100"};
  ClaimQuery query{PLAN, ROW, since, now};
  // This run's own pid, 100, counts as not running here. Its claim can therefore hold only because
  // the run id is recognised, not because of the process check.
  auto running = [](long pid) { return pid == 200; };  // 200 runs on this host, 300 has ended
  return row_claims(service_log_header() + lines, query, self, running);
}

TEST(LogTime, ReadsSecondsMillisecondsAndOffsets) {
  EXPECT_EQ(at("1970-01-01T00:00:00+00:00"), 0);
  EXPECT_EQ(at("1970-01-01T01:00:00.250+01:00"), 250);
  // The offset is taken off the local time: 04:05:06 at -05:30 is 09:35:06 UTC.
  EXPECT_EQ(at("2026-12-24T04:05:06-05:30") - at("2026-12-24T09:35:06+00:00"), 0);
  // 2000 is a leap year although it divides by 100, so 29 February lies between the two dates and
  // they are two days apart.
  EXPECT_EQ(at("2000-03-01T00:00:00+00:00") - at("2000-02-28T00:00:00+00:00"), 2 * 24 * 60 * MINUTE);
  int64_t ms;
  // An offset is required, and a fraction has to have its three digits: .1 is refused rather than
  // read as 100 ms.
  for (const char* bad : {"", "T", "2026-12-24T04:05:06", "2026-12-24T04:05:06.1+00:00", "2026-12-24T04:xx:06+00:00"})
    EXPECT_FALSE(log_time_ms(bad, ms)) << bad;
}

TEST(RowClaims, WhichClaimsHold) {
  const int64_t now = at("2026-12-24T10:00:00+00:00");
  const std::string other_host = claim_text(false, "bench-b");
  // On this host the process decides and age does not: a live one holds its claim after an hour, a
  // dead one loses it after a minute. For another host the run's latest line of any operation
  // decides, and exactly 10 minutes of silence is already too long. A release cancels one claim of
  // the same run, so two claims and one release leave one.
  const struct {
    const char* what;
    std::string lines;
    int held;
  } cases[] = {
      {"this run's own", line("2026-12-24T09:59:00+00:00", "batch-claim", "", claim_text(false, "bench-a"), "5000-100"), 1},
      {"a live process here", line("2026-12-24T09:00:00+00:00", "batch-claim", "", claim_text(false, "bench-a"), "4000-200"), 1},
      {"a dead process here", line("2026-12-24T09:59:00+00:00", "batch-claim", "", claim_text(false, "bench-a"), "4000-300"), 0},
      {"an earlier run with this one's pid",
       line("2026-12-24T09:59:00+00:00", "batch-claim", "", claim_text(false, "bench-a"), "1000-100"), 0},
      {"another host, heard from 9 minutes ago", line("2026-12-24T09:51:00+00:00", "batch-claim", "", other_host, "7-9"), 1},
      {"another host, silent for 10 minutes", line("2026-12-24T09:50:00+00:00", "batch-claim", "", other_host, "7-9"), 0},
      {"another host, claim old but its run still writing",
       line("2026-12-24T09:00:00+00:00", "batch-claim", "", other_host, "7-9") +
           line("2026-12-24T09:58:00+00:00", "service-on", "0", "done", "7-9", ""),
       1},
      {"given back", line("2026-12-24T09:58:00+00:00", "batch-claim", "", other_host, "7-9") +
                         line("2026-12-24T09:59:00+00:00", "batch-claim", "", claim_text(true, "bench-b"), "7-9"),
       0},
      {"two claims, one given back",
       line("2026-12-24T09:58:00+00:00", "batch-claim", "", other_host, "7-9") +
           line("2026-12-24T09:58:30+00:00", "batch-claim", "", other_host, "7-9") +
           line("2026-12-24T09:59:00+00:00", "batch-claim", "", claim_text(true, "bench-b"), "7-9"),
       1},
      {"a release by another run gives nothing back",
       line("2026-12-24T09:58:00+00:00", "batch-claim", "", other_host, "7-9") +
           line("2026-12-24T09:59:00+00:00", "batch-claim", "", claim_text(true, "bench-b"), "8-9"),
       1},
      {"another row's values", line("2026-12-24T09:59:00+00:00", "batch-claim", "", other_host, "7-9", "capcode_a=8"), 0},
      {"another plan", line("2026-12-24T09:59:00+00:00", "batch-claim", "", other_host, "7-9", ROW, "/plans/b.csv"), 0},
      {"a torn line among them",
       std::string("2026-12-24T09:5") + "\r\n" + line("2026-12-24T09:59:00+00:00", "batch-claim", "", other_host, "7-9"), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(claims(c.lines, now).held, c.held) << c.what;
}

TEST(RowClaims, DoneRowsCountFromTheTimeAskedAbout) {
  const int64_t now = at("2026-12-24T10:00:00+00:00");
  std::string lines = line("2026-12-24T09:00:00+00:00", "batch-row", "0", "done", "1-5") +
                      line("2026-12-24T09:30:00+00:00", "batch-row", "0", "done", "1-5") +
                      line("2026-12-24T09:40:00+00:00", "batch-row", "3", "Time out on receiving SYN word!", "1-5");
  // From time 0 both done lines count and the failed one, code 3, does not. From 09:10 on, only
  // the line of 09:30 is left.
  EXPECT_EQ(claims(lines, now, 0).done_since, 2);
  EXPECT_EQ(claims(lines, now, at("2026-12-24T09:10:00+00:00")).done_since, 1);
  // Result lines are not claims, so nothing is held.
  EXPECT_EQ(claims(lines, now, 0).held, 0);
}

// Programs claiming the rows of one plan at once: each row's values are claimed as often as the plan has them.
TEST(RowClaims, ProgramsClaimingAtOnceNeverShareARow) {
  std::string dir = make_temp_dir("kpap-claims-");
  std::string path = dir + "/service-log.csv";
  // Set before the children start, so that all of them inherit it and write to the same log.
  setenv("KPAP_LOG", path.c_str(), 1);
  constexpr int PROGRAMS = 4, ROWS = 12;
  run_children(PROGRAMS, [](int) {
    // The pid makes the run id different in each child, so no child takes another's claim for its
    // own.
    Claimant self{"bench-a", "1-" + std::to_string(getpid())};
    for (int row = 0; row < ROWS; ++row) {
      // Rows 0 and 6 both give capcode_a=1000, and so on up to 1005, so the 12 rows have 6
      // different values, each twice.
      ClaimQuery query{PLAN, "capcode_a=" + std::to_string(1000 + row % 6), 0, 0};  // each value twice
      std::string reason;
      ServiceLogEntry entry;
      ServiceLogContext context;
      context.batch(PLAN, row + 1);
      // The 2 is how often the plan has the value. Every process is reported as running, so the
      // claim of a child that has already ended still holds and is not granted again. A refused
      // claim is expected here, as four programs try for the same rows; only an outcome of failed
      // ends the child with an error.
      if (service_log_claim(context, query, self, 2, entry, [](long) { return true; }, reason) == ClaimOutcome::failed)
        return false;
    }
    return true;
  });
  // Later tests must not go on logging into the directory removed below.
  unsetenv("KPAP_LOG");
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(text, table, error)) << error;
  // The header plus one claim for each row: 48 attempts by four programs leave 12 claims.
  EXPECT_EQ(table.records.size(), 1u + ROWS);
  std::map<std::string, int> per_value;
  // The row's values are the last column. Counting starts at 1 to leave out the header.
  for (size_t r = 1; r < table.records.size(); ++r) ++per_value[table.records[r].back()];
  EXPECT_EQ(per_value.size(), 6u);
  for (const auto& [value, count] : per_value) EXPECT_EQ(count, 2) << value;
  std::filesystem::remove_all(dir);
}

}  // namespace
