/*
 * Turns the log's text into lookups by plan and by set of row values. read cuts the text into
 * lines and checks them, take files the done lines and claims, and rows_done, key_state and claims
 * answer from what take stored. The plan and the values pass through the same naming functions
 * when stored and when asked for, or the keys would not meet. begin_run marks lines taken after it
 * as new to this run, and read_again must come before a file is read from its start a second time.
 */
#include "service_log/log_index.h"

#include <algorithm>

#include "service_log/log_reader.h"
#include "service_log/service_log.h"

namespace {

constexpr std::string_view CLAIM = "claim", RELEASE = "release";

// The columns a line is read by, in the order of service_log_columns().
enum Column {
  // These values serve as cell positions, so a column added or moved here without the same change
  // in service_log_columns() makes take read the wrong cells.
  TIME, FRONT_END, DEVICE, OPERATION, RESULT, RESULT_TEXT, ESID, CAPCODE_A, CAPCODE_B, CAPCODE_C, CUSTOMER_NAME,
  USER_NAME, PLAN, ROW, DEVICE_NODE, RUN, STATION, ROW_VALUES, HOST, TAKEN_OVER,
};
// In the order of RowKey::legacy: rows_done uses one index for the row's text and for the stored
// line's field.
constexpr Column LEGACY_FIELDS[] = {CAPCODE_A, CAPCODE_B, CAPCODE_C, CUSTOMER_NAME, USER_NAME};

size_t line_hash(const CsvRecord& cells) {
  size_t end = cells.size();
  while (end > 0 && cells[end - 1].empty()) --end;  // the same line before and after the header grew
  std::string joined;
  // The line end after each cell keeps the cells "a", "b" apart from a single cell "ab".
  for (size_t i = 0; i < end; ++i) joined += cells[i] + '\n';
  return std::hash<std::string>()(joined);
}

int row_number(const std::string& text) {
  int row = 0;
  for (char c : text) {
    // Anything but digits gives 0, which is no plan row, as rows count from 1. The limit is tested
    // before multiplying, so the number stays within int: "1234567890" has reached 123456789 when
    // its last digit comes, and gives 0.
    if (c < '0' || c > '9' || row > 100000000) return 0;
    row = row * 10 + (c - '0');
  }
  return row;
}

// A claim line's text: whether it claims or gives back, and the host an
// older kpap named after the word.
bool claim_words(std::string_view text, bool& release, std::string& host) {
  for (bool giving_back : {false, true}) {
    std::string_view word = giving_back ? RELEASE : CLAIM;
    if (!text.starts_with(word)) continue;
    std::string_view rest = text.substr(word.size());
    // The word must stand alone or be followed by a space: "claimed" is no claim line.
    if (!rest.empty() && rest.front() != ' ') continue;
    release = giving_back;
    // Without a host after the word, host keeps what the caller put there, the line's own host
    // cell.
    if (!rest.empty()) host = std::string(rest.substr(1));
    return true;
  }
  return false;
}

}  // namespace

// The header holds the log's first columns in their order: a line's cells stand by position.
const std::string& LogIndex::cell(const CsvRecord& line, size_t column) const {
  static const std::string none;
  // A line written under a shorter header lacks the later columns, which then read as empty. The
  // static string keeps the returned reference valid.
  return column < line.size() ? line[column] : none;
}

// May be called again with text appended since: the header and the line count carry over. A last
// piece without a line end is read as a line too, so the caller has to pass whole lines.
bool LogIndex::read(std::string_view text, int64_t now_ms, std::string& error) {
  const std::vector<std::string>& columns = service_log_columns();
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view one = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before empty lines are skipped, so that reported numbers are those of the file.
    ++lines_;
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    // A byte order mark would otherwise become part of the first column's name and the header
    // would be refused.
    if (lines_ == 1 && one.starts_with("\xEF\xBB\xBF")) one.remove_prefix(3);
    if (one.empty()) continue;
    CsvRecord cells;
    bool whole = service_log_line_cells(one, cells);
    if (header_.empty()) {
      // A header may hold fewer columns than kpap knows now, as long as they are the first ones in
      // the same order.
      if (!whole || cells.empty() || cells.size() > columns.size() ||
          !std::equal(cells.begin(), cells.end(), columns.begin())) {
        error = "line " + std::to_string(lines_) + " is not the service log's header";
        return false;
      }
      header_ = std::move(cells);
      continue;
    }
    if (!whole || cells.size() < header_.size() || cells.size() > columns.size()) {
      passed_over_.push_back(lines_);
      continue;
    }
    take(cells, now_ms);
  }
  return true;
}

// The known lines, the plans and the runs seen stay as they are. Clearing the header makes read
// expect it again, and again_ makes take skip what is already filed.
void LogIndex::read_again() {
  header_.clear();
  lines_ = 0;
  again_ = true;
  known_again_ = 0;
}

std::vector<int> LogIndex::take_passed_over() {
  std::vector<int> taken;
  // The swap leaves the member empty, so a line number is handed out once.
  taken.swap(passed_over_);
  return taken;
}

void LogIndex::take(const CsvRecord& line, int64_t now_ms) {
  // Outside a second reading the result is not used: two equal lines appended one after the other
  // both count.
  bool fresh = known_.insert(line_hash(line)).second;
  if (again_ && !fresh) {
    ++known_again_;
    // Leaves before run_seen_ is touched, so that reading an old line again does not make a silent
    // run look active.
    return;
  }
  const std::string& run = cell(line, RUN);
  // A line of any operation shows that its run is active. The stamp is the reader's clock, not the
  // line's time cell, so the clocks of other hosts do not matter.
  if (!run.empty()) run_seen_[run] = now_ms;
  const std::string& operation = cell(line, OPERATION);
  bool done = operation == "batch-row" && cell(line, RESULT) == "0";
  // A claim without a run is ignored, as nothing could tell whether its claimant still runs.
  bool claim = operation == "batch-claim" && !run.empty();
  if (!done && !claim) return;
  std::string plan = plan_known_name(cell(line, PLAN));
  if (plan.empty()) return;
  PlanLines& lines = plans_[plan];
  const std::string& values = cell(line, ROW_VALUES);
  if (done) {
    if (!values.empty()) {
      lines.done[row_values_set(values)].push_back({run, since_});
      return;
    }
    LegacyDone legacy{"", run, since_};
    // One text per field, each closed by a line end, even when empty: rows_done finds the fields
    // again by counting line ends.
    for (Column field : LEGACY_FIELDS) legacy.fields += cell(line, field) + '\n';
    lines.legacy.push_back(std::move(legacy));
    return;
  }
  bool release = false;
  std::string host = cell(line, HOST);
  if (!claim_words(cell(line, RESULT_TEXT), release, host)) return;
  KeyClaims& claims = plans_[plan].claims[row_values_set(values)];
  int row = row_number(cell(line, ROW));
  if (!release) {
    claims.open.push_back({host, run, cell(line, STATION), cell(line, DEVICE), row, values, cell(line, TIME), true});
    if (!cell(line, TAKEN_OVER).empty()) ++claims.taken_over[cell(line, TAKEN_OVER)];
    return;
  }
  // The run's claim of this row if there is one, else any of its claims of these values.
  auto mine = [&](const OpenClaim& c) { return c.run == run && c.host == host; };
  // Of a run holding rows 4 and 7 with equal values, giving back row 7 removes the claim of row 7.
  // A release that matches no open claim changes nothing.
  auto given = std::find_if(claims.open.begin(), claims.open.end(), [&](const OpenClaim& c) { return mine(c) && c.row == row; });
  if (given == claims.open.end()) given = std::find_if(claims.open.begin(), claims.open.end(), mine);
  if (given != claims.open.end()) claims.open.erase(given);
}

// This run's own claim is live without asking. Another run of this host is judged by
// local_run_alive and counts as ended when that is not set. A run of another host is judged by its
// last line seen: 599999 ms ago is live, 600000 ms ago is ended.
bool LogIndex::live(const OpenClaim& claim, const ClaimLiveness& liveness) const {
  if (claim.run == liveness.self.run && claim.host == liveness.self.host) return true;
  if (claim.host == liveness.self.host) return liveness.local_run_alive && liveness.local_run_alive(claim.run);
  auto seen = run_seen_.find(claim.run);
  return seen != run_seen_.end() && liveness.now_ms - seen->second < FOREIGN_CLAIM_EXPIRY_MS;
}

std::vector<RowDone> LogIndex::rows_done(const std::string& plan, const std::vector<RowKey>& rows,
                                         const std::string& self_run) const {
  std::vector<RowDone> done(rows.size(), RowDone::no);
  auto found = plans_.find(plan_known_name(service_log_text(plan)));
  if (found == plans_.end()) return done;
  const PlanLines& lines = found->second;
  auto state = [&](const std::string& run, bool since) {
    // A line read before begin_run is "before" whatever run wrote it; the run matters for later
    // lines alone.
    return !since ? RowDone::before : run == self_run ? RowDone::this_run : RowDone::by_another_run;
  };
  // Each done line counts for one row: a cursor through the lines of each set of values.
  std::unordered_map<std::string, size_t> used;
  // Lines written before the row values, by which of the five fields a row sets and their texts.
  std::map<unsigned, std::unordered_map<std::string, std::vector<size_t>>> legacy_by_fields;
  std::vector<bool> legacy_used(lines.legacy.size(), false);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string set = row_values_set(service_log_text(rows[r].values));
    auto of_set = lines.done.find(set);
    if (of_set != lines.done.end()) {
      size_t& next = used[set];
      if (next < of_set->second.size()) {
        // With two done lines and three rows of these values, the first two rows asked for are
        // done and the third goes on to the legacy lines.
        const DoneLine& line = of_set->second[next++];
        done[r] = state(line.run, line.since);
        continue;
      }
    }
    if (lines.legacy.empty()) continue;
    unsigned fields = 0;
    std::string wanted;
    for (size_t f = 0; f < rows[r].legacy.size(); ++f)
      if (rows[r].legacy[f]) {
        // A row setting the first and the fourth field gets the mask 1 + 8 = 9, and wanted holds
        // those two texts in that order.
        fields |= 1u << f;
        wanted += service_log_text(*rows[r].legacy[f]) + '\n';
      }
    // The legacy lines are cut down to a mask's fields once, for the first row with that mask;
    // later rows with it just look up their text.
    auto [group, made] = legacy_by_fields.try_emplace(fields);
    if (made)
      for (size_t l = 0; l < lines.legacy.size(); ++l) {
        std::string projected;
        size_t start = 0;
        for (size_t f = 0; f < rows[r].legacy.size(); ++f) {
          size_t end = lines.legacy[l].fields.find('\n', start);
          if (fields & (1u << f)) projected += lines.legacy[l].fields.substr(start, end + 1 - start);
          // Moves past the line end for fields left out as well, or the next field would be cut
          // from the wrong place.
          start = end + 1;
        }
        group->second[projected].push_back(l);
      }
    auto candidates = group->second.find(wanted);
    if (candidates == group->second.end()) continue;
    for (size_t l : candidates->second)
      if (!legacy_used[l]) {
        // Shared by all the masks, so a line used for one row cannot count again for a row that
        // sets other fields.
        legacy_used[l] = true;
        done[r] = state(lines.legacy[l].run, lines.legacy[l].since);
        break;
      }
  }
  return done;
}

KeyState LogIndex::key_state(const std::string& plan, const std::string& values,
                             const ClaimLiveness& liveness) const {
  KeyState state;
  auto found = plans_.find(plan_known_name(service_log_text(plan)));
  if (found == plans_.end()) return state;
  std::string set = row_values_set(service_log_text(values));
  auto claims = found->second.claims.find(set);
  // An ended run's claim is settled by a claim taking it over, or by the run's own done line
  // (it ended between the row's end and the release).
  std::unordered_map<std::string, int> taken;
  // Copied, because the counts are used up below while the index itself must stay unchanged.
  if (claims != found->second.claims.end()) taken = claims->second.taken_over;
  auto done = found->second.done.find(set);
  if (done != found->second.done.end())
    for (const DoneLine& line : done->second) {
      state.done_since += line.since;
      ++taken[line.run];
    }
  if (claims == found->second.claims.end()) return state;
  for (const OpenClaim& claim : claims->second.open) {
    if (live(claim, liveness)) {
      ++state.held;
      continue;
    }
    // An ended run with two open claims and one takeover: the first claim uses up the count, the
    // second becomes takeable. The loop goes on after that, since live claims further on still add
    // to held.
    int& already = taken[claim.run];
    if (already > 0) {
      --already;
    } else if (!state.takeable) {
      state.takeable = claim;
      state.takeable->live = false;
    }
  }
  return state;
}

std::vector<OpenClaim> LogIndex::claims(const std::string& plan, const ClaimLiveness& liveness) const {
  std::vector<OpenClaim> open;
  auto found = plans_.find(plan_known_name(service_log_text(plan)));
  if (found == plans_.end()) return open;
  for (const auto& [set, claims] : found->second.claims)
    for (OpenClaim claim : claims.open) {
      claim.live = live(claim, liveness);
      open.push_back(std::move(claim));
    }
  // The claims come out of a hash map in no useful order, so they are put in plan order here.
  std::sort(open.begin(), open.end(), [](const OpenClaim& a, const OpenClaim& b) { return a.row < b.row; });
  return open;
}

std::vector<OpenClaim> log_claims_parse(std::string_view text, const std::string& plan,
                                        const ClaimLiveness& liveness) {
  LogIndex index;
  std::string error;
  // Text with a wrong header gives an empty list, the same as no claims. All lines are stamped
  // with liveness.now_ms, so an open claim of another host comes out live however old its line is.
  if (!index.read(text, liveness.now_ms, error)) return {};
  return index.claims(plan, liveness);
}
