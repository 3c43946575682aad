// What the operator types on standard input, cut into lines: a line ends at
// LF, a CR just before the LF goes with it, and what follows the last LF is a
// line of its own once the input has ended.
#pragma once

#include <cstddef>
#include <string>

class InputLines {
 public:
  void add(const char* bytes, size_t count) { pending_.append(bytes, count); }
  void end() { ended_ = true; }
  bool ended() const { return ended_; }
  // Forgets what came and was not handed out yet.
  void discard() { pending_.clear(); }
  // The next whole line, without its line end, into line; false when none is complete.
  bool next(std::string& line);
  // The same after taking in what read_more brings (it returns false when
  // nothing came); false with ended set once the input has ended and every
  // line was handed out.
  bool poll(std::string& line, bool& ended, bool (*read_more)());

 private:
  std::string pending_;  // what came after the last line handed out
  bool ended_ = false;
};
