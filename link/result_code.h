// What every pager and file operation ends with, and what the link reports
// while it works. The numbers are those of the stored messages.
#pragma once

#include <cstdint>
#include <string>

enum class ResultCode : int {
  ok = 0,
  syn_timeout = 1,
  ctrl_b = 2,
  syn_error = 3,
  data_timeout = 4,
  not_in_service = 5,
  enter_failed = 6,
  ack_error = 7,
  function_failed = 8,
  etb_error = 9,
  etb_timeout = 10,
  read_error = 11,
  nak_timeout = 12,
  nak_error = 13,
  cannot_open = 14,
  ack_timeout = 16,
  pager_refused = 17,
  ack_nak_timeout = 18,
  write_error = 19,
  verify_error = 20,
  frame_mismatch = 23,
  serial_error = 25,
  cannot_create = 26,
  incompatible = 29,
};

// The steps an operation announces; 4 and 153 are the mode command bytes themselves.
enum class ProgressCode : int {
  contacting = 1,
  writing_bank = 3,
  resetting = 4,
  entering = 5,
  reading_bank = 6,
  generating_esid = 153,
};

constexpr int result_number(ResultCode code) { return static_cast<int>(code); }

// The message of a code ("Unknown error." for numbers outside the table). A
// "%s" in it stands for a file name.
const char* result_text(ResultCode code);
// The text of a step; a "%d" in it stands for the bank.
const char* progress_text(ProgressCode code);

// The one substitution of these texts, each holding at most one mark: the
// text before the "%d" or "%s", the mark's letter (0 when there is none),
// and the text after it.
struct MessageParts {
  std::string before;
  char mark = 0;
  std::string after;
};
MessageParts message_parts(const char* text);
// The text with its "%d" as number and its "%s" as name.
std::string message_text(const char* text, int number, const std::string& name = "");
