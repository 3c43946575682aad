#include "cli/bench_board.h"

#include "cli/encoding.h"
#include "platform/cp437.h"
#include "platform/text_output.h"

namespace {

// Cursor up one row, and the rest of the row erased: what every terminal
// that is not dumb understands.
constexpr char UP[] = "\x1b[A", ERASE_REST[] = "\x1b[K";

std::string station_name(const StationView& s) { return "station " + std::to_string(s.number) + " (" + s.port + ")"; }

}  // namespace

std::string event_line(const StationView& s) {
  std::string line = station_name(s) + ": ";
  if (!s.row.empty()) line += s.row + ": ";
  return cp437_controls_shown(line + s.step);
}

void BoardOutput::erase() {
  if (shown_.empty()) return;
  std::string moves;
  for (size_t i = 0; i + 1 < shown_.size(); ++i) moves += UP;
  text_printf(out_, "\r%s%s", moves.c_str(), ERASE_REST);
}

void BoardOutput::show(const std::vector<std::string>& lines) {
  // While the terminal has not taken the last board, this one is passed over:
  // the next redraw after it has shows the latest.
  if (!live_ || lines == shown_ || text_output_pending(out_)) return;
  // Rows already on the terminal are rewritten from the board's top row down.
  std::string text;
  for (size_t i = 0; i + 1 < shown_.size(); ++i) text += UP;
  text = "\r" + text;
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + ERASE_REST + (i + 1 < lines.size() ? "\n" : "");
  // A board shorter than the last one leaves no old row below it.
  for (size_t i = lines.size(); i < shown_.size(); ++i) text += std::string("\n") + ERASE_REST;
  for (size_t i = lines.size(); i < shown_.size(); ++i) text += UP;
  text_fputs(text.c_str(), out_);
  std::fflush(out_);
  shown_ = lines;
}

void BoardOutput::message(const std::string& line) {
  std::string text = cp437_controls_shown(line);
  if (!live_) {
    text_printf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    return;
  }
  std::vector<std::string> board = shown_;
  erase();
  text_printf(out_, "%s%s\n", text.c_str(), ERASE_REST);
  shown_.clear();
  show(board);
}

void BoardOutput::clear() {
  if (!live_ || shown_.empty()) return;
  // From the top row down, every row of the board erased, the cursor left on the top one.
  erase();
  std::string text;
  for (size_t i = 1; i < shown_.size(); ++i) text += std::string("\n") + ERASE_REST;
  for (size_t i = 1; i < shown_.size(); ++i) text += UP;
  text_fputs(text.c_str(), out_);
  std::fflush(out_);
  shown_.clear();
}

std::string step_json(const StationView& s, size_t row) {
  return "{\"type\": \"step\", \"station\": " + std::to_string(s.number) + ", \"port\": " + json_string(s.port) +
         ", \"row\": " + std::to_string(row) + ", \"step\": " + json_string(s.step) + "}\n";
}
