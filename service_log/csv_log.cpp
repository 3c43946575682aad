#include "service_log/csv_log.h"

#include <cerrno>
#include <chrono>

#include "service_log/log_reader.h"
#include "service_log/run_liveness.h"
#include "service_log/service_log.h"

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr size_t HEADER_MOST = 4096;  // far more than any header kpap writes

// The first line of text, without its line end (and a byte-order mark).
std::string_view first_line(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The cells of an older kpap's header: fewer than today's, the same names as far as they go.
bool older_header(std::string_view line, CsvRecord& cells) {
  const std::vector<std::string>& columns = service_log_columns();
  return service_log_line_cells(line, cells) && !cells.empty() && cells.size() < columns.size() &&
         std::equal(cells.begin(), cells.end(), columns.begin());
}

// Under the lock, before anything is appended: a log of an older header is
// rewritten with today's. False when it had to be and could not be.
bool upgrade_locked(LockedFile& file) {
  std::string head;
  if (!file.read(0, head, HEADER_MOST)) return false;
  CsvRecord header;
  if (!older_header(first_line(head), header)) return true;
  std::string whole, upgraded;
  if (!file.read(0, whole)) return false;
  return !csv_log_upgraded(whole, upgraded) || file.replace(upgraded);
}

// The text one locked append writes: the lines, after the header when the file is empty (truncated).
std::string append_text(LockedFile& file, const std::vector<LogRecord>& lines) {
  if (!upgrade_locked(file)) return "";
  std::string text = csv_log_text(lines);
  return file.size() == 0 ? service_log_header() + text : text;
}

int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string csv_log_text(const std::vector<LogRecord>& lines) {
  std::string text;
  for (const LogRecord& line : lines) {
    CsvRecord cells = line.cells;
    for (std::string& cell : cells) cell = csv_guarded(cell);  // a name or a plan cell is no formula
    text += csv_record(cells);
  }
  return text;
}

bool csv_log_upgraded(std::string_view text, std::string& upgraded) {
  CsvRecord header;
  if (!older_header(first_line(text), header)) return false;
  const size_t columns = service_log_columns().size();
  upgraded = service_log_header();
  text.remove_prefix(std::min(text.size(), text.find('\n') + 1));
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    upgraded += line;
    CsvRecord cells;
    // A whole line of the old layout gets the new columns, empty; any other is kept as it was.
    if (service_log_line_cells(line, cells) && cells.size() >= header.size() && cells.size() < columns)
      upgraded += std::string(columns - cells.size(), ',');
    upgraded += "\r\n";
  }
  return true;
}

PlatformResult csv_log_append(const std::string& path, const std::vector<LogRecord>& lines, bool make_directories) {
  std::string header = service_log_header();
  return append_record_locked(path.c_str(), header.data(), header.size(), make_directories,
                              [&](LockedFile& file) { return append_text(file, lines); });
}

CsvServiceLog::CsvServiceLog(std::string path, bool make_directories)
    : clock(steady_ms), local_run_alive(run_alive_here), path_(std::move(path)), make_directories_(make_directories) {}

bool CsvServiceLog::take(const FileIdentity& identity, bool again, std::string_view text, std::string& reason) {
  size_t known = index_.known_count();
  if (again) {
    index_.read_again();
    offset_ = 0;
  }
  // A line not yet ended is being written, or was cut short: it is read once it is ended.
  size_t end = text.rfind('\n');
  if (end != std::string_view::npos) {
    std::string error;
    if (!index_.read(text.substr(0, end + 1), clock(), error)) {
      reason = error;
      return false;
    }
    offset_ += end + 1;
  }
  if (again) index_.read_again_done();
  read_any_ = true;
  identity_ = identity;
  for (int number : index_.take_passed_over())
    if (warn) warn("line " + std::to_string(number) + " passed over (cut short or unreadable)");
  if (again && static_cast<size_t>(index_.known_again()) < known && warn)
    warn("replaced, truncated or rotated while it was read: read again from its start");
  return true;
}

bool CsvServiceLog::refresh(std::string& reason) {
  FileIdentity identity;
  uint64_t size = 0;
  std::string text;
  PlatformResult read = file_read_from(path_.c_str(), offset_, identity, size, text);
  bool again = read.ok() && read_any_ && (!(identity == identity_) || size < offset_);
  if (again) {
    text.clear();
    read = file_read_from(path_.c_str(), 0, identity, size, text);
  }
  if (read.code == ENOENT) return true;  // no log yet, or none any more: nothing more to know
  if (!read.ok()) {
    reason = read.text;
    return false;
  }
  return take(identity, again, text, reason);
}

ClaimLiveness CsvServiceLog::liveness() const { return {self_, clock(), local_run_alive}; }

bool CsvServiceLog::begin(const RunIdentity& self, std::string& reason) {
  self_ = self;
  if (!refresh(reason)) return false;
  index_.begin_run();
  return true;
}

bool CsvServiceLog::append(const std::vector<LogRecord>& lines, std::string& reason) {
  if (lines.empty()) return true;
  PlatformResult appended = csv_log_append(path_, lines, make_directories_);
  if (appended.ok()) return true;
  reason = appended.text;
  return false;
}

bool CsvServiceLog::rows_done(const std::string& plan, const std::vector<RowKey>& rows, std::vector<RowDone>& done,
                              std::string& reason) {
  if (!refresh(reason)) return false;
  done = index_.rows_done(plan, rows, self_.run);
  return true;
}

ClaimResult CsvServiceLog::claim(const ClaimRequest& request) {
  ClaimResult result;
  std::string header = service_log_header(), unread;
  PlatformResult appended = append_record_locked(
      path_.c_str(), header.data(), header.size(), make_directories_, [&](LockedFile& file) -> std::string {
        if (!upgrade_locked(file)) return "";
        bool again = read_any_ && (!(file.identity() == identity_) || file.size() < offset_);
        std::string text;
        if (!file.read(again ? 0 : offset_, text) || !take(file.identity(), again, text, unread)) return "";
        KeyState state = index_.key_state(request.plan, request.key.values, liveness());
        if (state.held + state.done_since >= request.available) {
          result.outcome = ClaimOutcome::taken;
          return "";
        }
        result.outcome = ClaimOutcome::claimed;
        result.taken_over = state.takeable;
        return append_text(file, {claim_line(request, false, state.takeable ? state.takeable->run : "")});
      });
  if (!unread.empty() || !appended.ok()) {
    result.outcome = ClaimOutcome::failed;
    result.reason = !unread.empty() ? unread : appended.text;
    result.taken_over.reset();
  }
  return result;
}

bool CsvServiceLog::release(const ClaimRequest& request, std::string& reason) {
  return append({claim_line(request, true, "")}, reason);
}

bool CsvServiceLog::claims(const std::string& plan, std::vector<OpenClaim>& open, std::string& reason) {
  if (!refresh(reason)) return false;
  open = index_.claims(plan, liveness());
  return true;
}
