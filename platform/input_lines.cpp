/*
 * Buffers input until a line end, or the end of input, completes a line.
 */
#include "platform/input_lines.h"

bool InputLines::next(std::string& line) {
  size_t end = pending_.find('\n');
  // An unfinished rest counts as a line only after the end, and only if not empty.
  if (end == std::string::npos && !(ended_ && !pending_.empty())) return false;
  line = pending_.substr(0, end);
  pending_.erase(0, end == std::string::npos ? pending_.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool InputLines::poll(std::string& line, bool& ended, bool (*read_more)()) {
  while (!next(line)) {
    ended = ended_;
    if (ended || !read_more()) return false;
  }
  ended = false;
  return true;
}
