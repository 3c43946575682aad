#include "platform/too_small_notice.h"

#include <cstdio>

namespace {

// The notice of a screen too small, longest first: the first that fits the
// screen, wrapped at spaces, is shown; where Esc quits it says so.
struct NoticeText {
  const char* text;
  const char* esc_quits;
  const char* end;
};
constexpr NoticeText too_small_texts[] = {
    {"kpap needs a %s of 80 x 25 characters; this one is %d x %d: enlarge the window to go on", "; Esc quits", "."},
    {"Needs 80 x 25, now %d x %d: enlarge the window to go on", "; Esc quits", "."},
    {"Needs 80x25, now %dx%d", "; Esc quits.", ""},
    {"80x25, now %dx%d", "", ""},
};

// Words of text in lines of at most columns; a word longer than a line is broken.
std::vector<std::string> wrap(const std::string& text, int columns) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() <= static_cast<size_t>(columns)) {
      line += ' ' + word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    while (word.size() > static_cast<size_t>(columns)) {
      lines.push_back(word.substr(0, static_cast<size_t>(columns)));
      word.erase(0, static_cast<size_t>(columns));
    }
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> too_small_notice(int columns, int rows, bool esc_quits_now, const char* display) {
  if (columns < 1 || rows < 1) return {};
  std::vector<std::string> lines;
  for (const NoticeText& notice : too_small_texts) {
    char text[160];
    if (&notice == &too_small_texts[0])
      std::snprintf(text, sizeof text, notice.text, display, columns, rows);
    else
      std::snprintf(text, sizeof text, notice.text, columns, rows);
    std::string whole = std::string(text) + (esc_quits_now ? notice.esc_quits : "") + notice.end;
    lines = wrap(whole, columns);
    if (lines.size() <= static_cast<size_t>(rows)) return lines;
  }
  lines.resize(static_cast<size_t>(rows));  // not even the shortest fits: what does
  return lines;
}
