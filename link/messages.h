// The message area (rows 19 to 21): progress texts and result messages.
#pragma once

// ResultCode values.
enum : int {
  RESULT_OK = 0,
  RESULT_SYN_TIMEOUT = 1,
  RESULT_CTRL_B = 2,
  RESULT_SYN_ERROR = 3,
  RESULT_DATA_TIMEOUT = 4,
  RESULT_NOT_IN_SERVICE = 5,
  RESULT_ENTER_FAILED = 6,
  RESULT_ACK_ERROR = 7,
  RESULT_FUNCTION_FAILED = 8,
  RESULT_ETB_ERROR = 9,
  RESULT_ETB_TIMEOUT = 10,
  RESULT_READ_ERROR = 11,
  RESULT_NAK_TIMEOUT = 12,
  RESULT_NAK_ERROR = 13,
  RESULT_CANNOT_OPEN = 14,
  RESULT_ACK_TIMEOUT = 16,
  RESULT_PAGER_REFUSED = 17,
  RESULT_ACK_NAK_TIMEOUT = 18,
  RESULT_WRITE_ERROR = 19,
  RESULT_VERIFY_ERROR = 20,
  RESULT_FRAME_MISMATCH = 23,
  RESULT_SERIAL_ERROR = 25,
  RESULT_CANNOT_CREATE = 26,
  RESULT_INCOMPATIBLE = 29,
};

// ProgressCode values; 4 and 153 are the mode command bytes themselves.
enum : int {
  PROGRESS_CONTACTING = 1,
  PROGRESS_WRITING_BANK = 3,
  PROGRESS_RESETTING = 4,
  PROGRESS_ENTERING = 5,
  PROGRESS_READING_BANK = 6,
  PROGRESS_GENERATING_ESID = 153,
};

void show_progress(int code, int bank);
void show_result(int code, const char* name);
// The same with reason (at most 76 columns of it) on row 19 above the message.
void show_result_with_reason(int code, const char* name, const char* reason);

// The text of a code ("Unknown error." for codes outside the table).
const char* result_text(int code);
