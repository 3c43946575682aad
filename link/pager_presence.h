// Whether a pager hangs on an idle line, found by probing it: one SYN at
// most every 500 ms, answered (SYN in service mode, 'G' in operation mode)
// within 300 ms or not at all. Two unanswered probes in a row mean nobody is
// there; a pager that answers after that, or one that already answers when
// the probing starts, is newly plugged in. Pure: the caller sends the probes
// and hands over the bytes and the time.
#pragma once

#include <cstdint>

class PagerPresence {
 public:
  static constexpr int64_t PROBE_PERIOD_MS = 500;
  static constexpr int64_t ANSWER_MS = 300;
  static constexpr int MISSES_FOR_GONE = 2;

  enum class Event { none, arrived, gone };

  // No pager known: the first to answer counts as newly plugged.
  PagerPresence() = default;

  // Whether a probe SYN is to go out now.
  bool probe_due(int64_t now_ms) const { return !awaiting_ && now_ms >= next_probe_ms_; }
  void probe_sent(int64_t now_ms);
  // A byte from the line: an answer to the probe, or noise (which answers nothing).
  Event received(uint8_t byte, int64_t now_ms);
  // The time has come: the probe out, if any, is unanswered once its 300 ms are over.
  Event elapsed(int64_t now_ms);
  // When elapsed or the next probe is due.
  int64_t deadline_ms() const { return awaiting_ ? sent_ms_ + ANSWER_MS : next_probe_ms_; }
  bool awaiting_answer() const { return awaiting_; }

  // The pager on the line has had its turn: it must be unplugged (two
  // unanswered probes) before an answer counts as a new pager again.
  void expect_unplug(int64_t now_ms);
  bool present() const { return present_; }

 private:
  bool present_ = false;
  bool awaiting_ = false;
  int misses_ = 0;
  int64_t sent_ms_ = 0;
  int64_t next_probe_ms_ = 0;
};
