/*
 * A small state machine: probe_sent opens an answer window, and received or elapsed closes it,
 * whichever comes first, so one probe is never both answered and missed.
 */
#include "link/pager_presence.h"

#include "link/protocol.h"

void PagerPresence::probe_sent(int64_t now_ms) {
  awaiting_ = true;
  sent_ms_ = now_ms;
  next_probe_ms_ = now_ms + PROBE_PERIOD_MS;
}

PagerPresence::Event PagerPresence::received(uint8_t byte, int64_t now_ms) {
  if (!awaiting_ || now_ms > sent_ms_ + ANSWER_MS || (byte != SYN && byte != NOT_IN_SERVICE)) return Event::none;
  awaiting_ = false;
  misses_ = 0;
  if (present_) return Event::none;
  present_ = true;
  return Event::arrived;
}

PagerPresence::Event PagerPresence::elapsed(int64_t now_ms) {
  if (!awaiting_ || now_ms < sent_ms_ + ANSWER_MS) return Event::none;
  awaiting_ = false;
  if (++misses_ < MISSES_FOR_GONE) return Event::none;
  // Held at the limit so the count cannot grow while nobody answers.
  misses_ = MISSES_FOR_GONE;
  if (!present_) return Event::none;
  present_ = false;
  return Event::gone;
}

void PagerPresence::expect_unplug(int64_t now_ms) {
  // Set even when no pager was seen, so that an answer is no arrival until two misses.
  present_ = true;
  awaiting_ = false;
  misses_ = 0;
  next_probe_ms_ = now_ms;
}
