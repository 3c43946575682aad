// Turns the bytes a terminal sends for key presses into PC BIOS KeyCodes:
// plain and control characters, UTF-8 or the locale's own character set, the
// escape sequences of xterm, VT220, the Linux console and rxvt, and the kitty
// keyboard protocol. Pure: the time
// of each byte is passed in, so the lone-Esc wait can be driven by tests.
#pragma once

#include <cstdint>

#include "platform/keycodes.h"
#include "platform/terminal/terminal_kind.h"

// How long an incomplete sequence (a lone Esc above all) waits for the rest;
// also how long after a CR a LF still belongs to it (Return sent as CR LF).
constexpr int KEY_SEQUENCE_WAIT_MS = 100;

// Whether NumLock is on now: asked when an application keypad code arrives.
using NumLockQuery = bool (*)();
// Where the terminal's answers to the program's questions go (OSC and DCS
// strings, from ESC to the terminator, and CSI ? ... c, the device
// attributes), with the time they arrived.
using AnswerSink = void (*)(const uint8_t* bytes, int count, int64_t now_ms);

// What the decoder is told of the terminal once, at start.
struct DecoderSetup {
  TerminalKind terminal = TerminalKind::other;
  // Keys of the bytes 0x80-0xFF in a locale other than UTF-8; nullptr in UTF-8.
  const KeyCode* byte_keys = nullptr;
  // nullptr: the application keypad codes are the NumLock-off keys, as where
  // the terminal sends them only with NumLock off.
  NumLockQuery numlock = nullptr;
  AnswerSink answers = nullptr;  // nullptr: answers are dropped
};

struct KeyDecoder {
  DecoderSetup setup;
  uint8_t pending[48];     // the start of a sequence not yet complete
  int pending_count;
  int64_t pending_since_ms;  // when the latest pending byte arrived
  bool skipping;           // dropping an over-long sequence up to its final byte
  bool skipping_string;    // the one dropped is a string: up to its BEL or ST
  bool string_esc;         // its last byte was ESC: a '\' now ends it
  bool after_cr;           // the last key was a CR byte: a LF within the wait belongs to it
  int64_t cr_ms;           // when that CR arrived
};

// Most keys one call can produce: every byte fed, plus what was pending.
constexpr int KEY_DECODE_MAX = static_cast<int>(sizeof(KeyDecoder::pending)) + 2;

void decoder_reset(KeyDecoder& d, const DecoderSetup& setup = {});
// One byte that arrived at now_ms. Stores the keys it completes in keys
// (room for KEY_DECODE_MAX) and returns how many.
int decode_byte(KeyDecoder& d, uint8_t byte, int64_t now_ms, KeyCode* keys);
// Resolves what is still pending once it has waited KEY_SEQUENCE_WAIT_MS:
// a lone Esc, Alt with a key, or an unknown sequence dropped. Returns the
// keys as decode_byte does; nothing before the wait is over.
int decode_expire(KeyDecoder& d, int64_t now_ms, KeyCode* keys);
// Milliseconds until pending bytes expire, 0 if they are due, -1 if none.
int decode_wait_ms(const KeyDecoder& d, int64_t now_ms);
