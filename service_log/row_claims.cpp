/*
 * Counts how many of a plan's rows with the same values are taken, and appends the lines that
 * claim one or give it back. row_claims passes once over the log, keeping open claims by host and
 * run and each run's latest time, then decides which claims are live. service_log_claim runs that
 * count inside service_log_write_if, so look and append share one lock; service_log_release
 * appends without looking. The plan cell comes from the context, so ServiceLogContext::batch must
 * have set the plan and a non-zero row before either call, or row_claims will not match the line.
 */
#include "service_log/row_claims.h"

#include <charconv>
#include <chrono>
#include <map>
#include <utility>

#include "service_log/csv.h"
#include "service_log/service_log.h"

namespace {

// The trailing space is part of each word: what follows it is taken whole as the host.
constexpr std::string_view CLAIM = "claim ", RELEASE = "release ";

// The number must fill all count characters, so "12x4" read as four is refused rather than taken
// as 12.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
  return error == std::errc() && end == text.data() + at + count;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int year, int month, int day) {
  // Years run from March, which puts the leap day last. 1970-01-01 becomes year 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yoe = year - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "1798519200123-4242" gives 4242. Without a dash, or without a number after it, the result is -1,
// as from_chars leaves pid alone on failure.
long pid_of_run(const std::string& run) {
  size_t dash = run.rfind('-');
  if (dash == std::string::npos) return -1;
  long pid = -1;
  std::from_chars(run.data() + dash + 1, run.data() + run.size(), pid);
  return pid;
}

struct Column {
  // -1 stands for a name the header lacks; of then gives the empty string, as it does for a line
  // too short to reach the column.
  int index = -1;
  const std::string& of(const CsvRecord& line) const {
    static const std::string none;
    return index >= 0 && static_cast<size_t>(index) < line.size() ? line[static_cast<size_t>(index)] : none;
  }
};

Column column(const CsvRecord& header, const char* name) {
  for (size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return {static_cast<int>(i)};
  return {};
}

struct RunSeen {
  int open = 0;  // claims of the row not given back
};

}  // namespace

// ms is set only on success. "1970-01-01T01:00:00.250+01:00" gives 3600 s less an offset of 3600
// s, plus the fraction: 250.
bool log_time_ms(std::string_view text, int64_t& ms) {
  int year, month, day, hour, minute, second, millis = 0;
  if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
      !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second))
    return false;
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    if (!digits(text, at + 1, 3, millis)) return false;
    at += 4;
  }
  int offset_hours = 0, offset_minutes = 0;
  // The offset is required, as times from different hosts could not be compared without it. Its
  // minutes start at + 4, past the sign, two hour digits and a separator.
  if (at >= text.size() || (text[at] != '+' && text[at] != '-') || !digits(text, at + 1, 2, offset_hours) ||
      !digits(text, at + 4, 2, offset_minutes))
    return false;
  int64_t offset = (offset_hours * 60 + offset_minutes) * 60 * (text[at] == '-' ? -1 : 1);
  int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  ms = seconds * 1000 + millis;
  return true;
}

std::string claim_text(bool release, const std::string& host) {
  return std::string(release ? RELEASE : CLAIM) + host;
}

RowClaims row_claims(std::string_view log_text, const ClaimQuery& query, const Claimant& self,
                     const std::function<bool(long)>& running) {
  RowClaims result;
  CsvRecord header;
  Column time, operation, code, text, plan, run, values;
  // Cells were written through service_log_text, so the query goes through it too before being
  // compared with them.
  const std::string plan_name = service_log_text(query.plan), row_values = service_log_text(query.row_values);
  std::map<std::pair<std::string, std::string>, RunSeen> claimants;  // by host and run
  std::map<std::string, int64_t> run_last;                           // any line of a run
  // No cell holds a line end: each line is read by itself, so a torn one costs only itself.
  size_t start = 0;
  while (start < log_text.size()) {
    size_t end = log_text.find('\n', start);
    std::string_view one = log_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end + 1 - start);
    start = end == std::string_view::npos ? log_text.size() : end + 1;
    CsvTable table;
    std::string error;
    if (!csv_read(one, table, error) || table.records.size() != 1) continue;
    CsvRecord& line = table.records[0];
    for (std::string& cell : line) cell = csv_unguarded(cell);
    if (header.empty()) {
      header = std::move(line);
      time = column(header, "time"), operation = column(header, "operation"), code = column(header, "result");
      text = column(header, "result_text"), plan = column(header, "plan"), run = column(header, "run");
      values = column(header, "row_values");
      continue;
    }
    int64_t at = 0;
    if (!log_time_ms(time.of(line), at)) continue;
    const std::string& line_run = run.of(line);
    // This comes before the plan and values are compared: a line about any other row also shows
    // that the run is alive and keeps its claims from expiring.
    if (!line_run.empty() && at > run_last[line_run]) run_last[line_run] = at;
    if (plan.of(line) != plan_name || values.of(line) != row_values) continue;
    const std::string& op = operation.of(line);
    if (op == "batch-row" && code.of(line) == "0" && at >= query.since_ms) ++result.done_since;
    if (op != "batch-claim" || line_run.empty()) continue;
    std::string_view said = text.of(line);
    bool release = said.starts_with(RELEASE);
    if (!release && !said.starts_with(CLAIM)) continue;
    said.remove_prefix(release ? RELEASE.size() : CLAIM.size());
    RunSeen& seen = claimants[{std::string(said), line_run}];
    // The count stops at 0, so a release whose claim line was torn does not cancel a later claim:
    // release then claim leaves 1 open, not 0.
    seen.open = release ? (seen.open > 0 ? seen.open - 1 : 0) : seen.open + 1;
  }
  // Liveness is judged after the whole text is read, because a run's last line may stand far below
  // its claim. A foreign claim is dead once exactly ten minutes have passed; one from this host
  // lasts as long as its process.
  for (const auto& [who, seen] : claimants) {
    const auto& [host, claim_run] = who;
    bool live;
    if (host != self.host)
      live = query.now_ms - run_last[claim_run] < FOREIGN_CLAIM_EXPIRY_MS;
    else if (claim_run == self.run)
      live = true;
    else  // an earlier process with this one's id has ended
      live = pid_of_run(claim_run) != pid_of_run(self.run) && running(pid_of_run(claim_run));
    if (live) result.held += seen.open;
  }
  return result;
}

int64_t wall_clock_ms() {
  using namespace std::chrono;
  // The calendar clock, not a steady one, as the result is compared with time stamps in the log,
  // some written by other hosts.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ClaimOutcome service_log_claim(ServiceLogContext& context, ClaimQuery query, const Claimant& self, int available,
                               ServiceLogEntry entry, const std::function<bool(long)>& running,
                               std::string& reason) {
  entry.operation = "batch-claim";
  entry.code_known = false;
  entry.text = claim_text(false, self.host);
  entry.run = self.run;
  entry.row_values = query.row_values;
  bool claimed = false;
  auto free = [&](std::string_view content) {
    // Taken here, under the lock, so that time spent waiting for it counts towards the expiry of
    // foreign claims.
    query.now_ms = wall_clock_ms();
    RowClaims seen = row_claims(content, query, self, running);
    // With available 2 and one row held, 1 + 0 < 2 lets the claim through; the next batch finds 2
    // and gets taken.
    return seen.held + seen.done_since < available;
  };
  if (!service_log_write_if(context, entry, free, claimed, reason)) return ClaimOutcome::failed;
  return claimed ? ClaimOutcome::claimed : ClaimOutcome::taken;
}

// Host and run must be those of the claim, since row_claims pairs the two lines by them. A failed
// write reaches the caller only through the context's reporter; the claim then stays open until it
// is no longer live.
void service_log_release(ServiceLogContext& context, ServiceLogEntry entry, const Claimant& self,
                         const std::string& row_values) {
  entry.operation = "batch-claim";
  entry.code_known = false;
  entry.text = claim_text(true, self.host);
  entry.run = self.run;
  entry.row_values = row_values;
  service_log_write(context, entry);
}
