#include "cli/board.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"

namespace {

constexpr char ELLIPSIS[] = "\xE2\x80\xA6";
constexpr size_t RATE_WINDOW = 10;
constexpr size_t RESULT_INDENT = 4;  // the result line under its station's line
constexpr size_t PORT_SHARE_MIN = 12;

std::string duration(int64_t ms) {
  int64_t s = ms / 1000;
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

std::string counts(const BoardStation& s) {
  std::string text = "done " + std::to_string(s.done) + " failed " + std::to_string(s.failed);
  if (s.retried) text += " retried " + std::to_string(s.retried);
  return text;
}

// "row 7: Writing options: Bank 3 2s" in at most columns: the step's text gives way, its seconds stay.
std::string step_text(const BoardStation& s, size_t columns) {
  std::string row = s.row ? "row " + std::to_string(s.row) + ": " : "";
  std::string seconds = " " + std::to_string(s.step_ms / 1000) + "s";
  size_t kept = text_columns(row) + text_columns(seconds);
  return cut_to_columns(row + cut_to_columns(s.step, columns > kept ? columns - kept : 0) + seconds, columns);
}

// "1 …B2-if00-port0  row 7: Writing options: Bank 3 2s  done 4 failed 1": the
// counts whole at the end; the port gets up to its share, the step the rest.
std::string station_line(const BoardStation& s, size_t width, bool with_result) {
  std::string number = std::to_string(s.number) + " " + (with_result && !s.result.empty() ? s.result + " " : "");
  std::string right = "  " + counts(s);
  size_t whole_step = text_columns(step_text(s, SIZE_MAX));
  size_t fixed = text_columns(number) + text_columns(right) + 2;
  size_t room = width > fixed ? width - fixed : 0;
  size_t port_columns = std::min(text_columns(s.port), std::max(PORT_SHARE_MIN, room / 3));
  if (whole_step + port_columns < room) port_columns = std::min(text_columns(s.port), room - whole_step);
  port_columns = std::min(port_columns, room);
  std::string port = cut_start_to_columns(s.port, port_columns);
  return cut_to_columns(number + port + "  " + step_text(s, room - text_columns(port)) + right, width);
}

// "    failed row 6 (capcode A 1000165, UNIT 06): Time out ...": the word first, so no cut reaches it.
std::string result_line(const BoardStation& s, size_t width) {
  std::string text = std::string(RESULT_INDENT, ' ') + s.result;
  if (!s.last_row.empty()) text += " " + s.last_row;
  if (!s.error.empty()) text += (s.result.empty() ? "" : ": ") + s.error;
  return cut_to_columns(text, width);
}

// "1 failed: Writing options: Bank 3": number, last result word, step.
std::string narrow_line(const BoardStation& s, size_t width) {
  std::string head = std::to_string(s.number) + " " + (s.result.empty() ? "" : s.result + ": ");
  return cut_to_columns(head + s.step, width);
}

// The parts of the total line, each kept whole: packed into as few lines as the width allows.
std::vector<std::string> total_parts(const BoardTotals& t) {
  size_t done = t.done_this_run + t.done_by_other_runs + t.done_before;
  std::string done_part = "done " + std::to_string(done);
  if (t.done_by_other_runs || t.done_before) {
    done_part += " (" + std::to_string(t.done_this_run) + " this run";
    if (t.done_by_other_runs) done_part += ", " + std::to_string(t.done_by_other_runs) + " by another run";
    if (t.done_before) done_part += ", " + std::to_string(t.done_before) + " before";
    done_part += ")";
  }
  std::vector<std::string> parts = {done_part,
                                    "failed " + std::to_string(t.failed),
                                    "retried " + std::to_string(t.retried),
                                    "skipped " + std::to_string(t.skipped),
                                    "interrupted " + std::to_string(t.interrupted),
                                    "left " + std::to_string(t.left),
                                    "elapsed " + duration(t.elapsed_ms)};
  double rate = board_rate(t.done_at_ms);
  if (rate > 0) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f pagers/min", rate);
    parts.push_back(text);
    if (t.left) parts.push_back("ETA " + duration(static_cast<int64_t>(static_cast<double>(t.left) / rate * 60000.0)));
  }
  return parts;
}

std::vector<std::string> packed(const std::vector<std::string>& parts, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty() && text_columns(line) + 2 + text_columns(part) <= width) {
      line += ", " + part;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line = cut_to_columns(part, width);
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// What the plan or a pager's port brings is shown, never acted on.
BoardStation shown(BoardStation s) {
  for (std::string* text : {&s.port, &s.step, &s.result, &s.last_row, &s.error}) *text = cp437_controls_shown(*text);
  return s;
}

}  // namespace

std::string cut_start_to_columns(const std::string& text, size_t columns) {
  size_t n = text_columns(text);
  if (n <= columns) return text;
  if (columns == 0) return "";
  size_t drop = n - (columns - 1), seen = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == drop) break;
  }
  return ELLIPSIS + text.substr(i);
}

double board_rate(const std::vector<int64_t>& done_at_ms) {
  size_t n = done_at_ms.size();
  if (n < 2) return -1;
  size_t k = std::min(n, RATE_WINDOW);
  int64_t span = done_at_ms[n - 1] - done_at_ms[n - k];
  if (span <= 0) return -1;
  return static_cast<double>(k - 1) * 60000.0 / static_cast<double>(span);
}

std::vector<std::string> board_lines(const BoardView& view, size_t width, size_t rows) {
  std::vector<std::string> totals = packed(total_parts(view.totals), width);
  bool narrow = width < BOARD_NARROW;
  // A row of the terminal stays free for the cursor below the board.
  size_t tall = totals.size() + 1;
  for (const BoardStation& s : view.stations) tall += !s.result.empty() || !s.error.empty() ? 2 : 1;
  bool compact = rows > 0 && tall > rows;
  std::vector<std::string> lines;
  for (const BoardStation& raw : view.stations) {
    BoardStation s = shown(raw);
    if (narrow) {
      lines.push_back(narrow_line(s, width));
      continue;
    }
    lines.push_back(station_line(s, width, compact));
    if (!compact && (!s.result.empty() || !s.error.empty())) lines.push_back(result_line(s, width));
  }
  for (std::string& line : totals) lines.push_back(std::move(line));
  return lines;
}
