// The pager link: serial port, contact handshake, mode commands, bank
// transfer, keep-alive. Every operation returns a ResultCode, reports its
// steps through the observer (link/observer.h) and shows nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/result_code.h"
#include "platform/platform.h"

// ---- Serial port (the device of port_digit) ----
void serial_init();
// Hands one byte to the port, after dropping any byte waiting. Waits for room
// at most 10 s by the whole-second clock (then serial_error, "write timed
// out"); Ctrl-B ends the wait with ctrl_b.
ResultCode serial_send(uint8_t byte);
// The same without waiting: false when the port cannot take the byte now.
bool serial_send_now(uint8_t byte);
// ok with a byte in destination, ctrl_b, data_timeout, or serial_error.
ResultCode serial_receive(uint8_t* destination, int timeout_seconds);
bool serial_ready();
// Opens the selected port if it is closed, broken or another; ok or serial_error (with serial_fault set).
ResultCode serial_reopen();
void serial_close();
// Device and reason of the last port failure ("/dev/ttyS0: Permission denied"), or "".
extern char serial_fault[160];

// ---- Contact and mode commands ----
// How long the contact keeps trying: attempts of up to two exchanges, and at
// most seconds in all (0: the attempts alone bound it). The default is the
// screens' 30 attempts, about five minutes for a silent pager.
struct ContactLimit {
  int attempts = 30;
  int seconds = 0;
};
// Each attempt after the first is told to the observer (LinkObserver::waited).
ResultCode contact_pager(const ContactLimit& limit = {});
// ok once the pager has accepted ENQ.
ResultCode enter_service_mode(const ContactLimit& limit = {});
// The contact, then the one-byte command; returns the verdict (ok for ACK).
// answered tells whether the pager replied to the command with any byte.
ResultCode send_mode_command(uint8_t command, bool* answered = nullptr, const ContactLimit& limit = {});

// ---- Bank transfer ----
ResultCode read_bank(uint8_t* image, int offset);
// The contact, then banks 0 to 7 into image. bank: the bank under way when it failed.
ResultCode read_options(uint8_t* image, int* bank = nullptr, const ContactLimit& limit = {});

// How far a write got when it ended.
struct WriteStage {
  int bank = -1;               // the bank under way when it failed (written, read back or compared); -1 none
  bool command_sent = false;   // the write command of the bank being written went out
  bool command_taken = false;  // the pager acknowledged it: the bank's data was on its way
  bool all_written = false;    // banks 0 to 6 were written: the read-back or the comparison failed
};
// stage (if given) learns whether the command went out and was taken.
ResultCode write_bank(uint8_t command, const uint8_t* image, int offset, WriteStage* stage = nullptr);
// The contact, banks 0 to 6 of image written, then all eight read back into
// read_back and compared (verify_error, with the first bank that differs).
ResultCode write_options(const uint8_t* image, uint8_t* read_back, WriteStage* stage = nullptr,
                         const ContactLimit& limit = {});

// ---- Keep-alive ----
// While the pager is in service mode and no operation holds the line, a SYN
// on every 1641st tick of the 18.2065 Hz tick grid and one reply byte drained
// at the first tick after it came. Nothing runs between waits: each run works
// out what the ticks since the last one did.
void keepalive_start(int64_t now_ms);  // tick 0 of the grid
void keepalive_run(int64_t now_ms);    // does what the ticks up to now did
// The wait handler (platform.h): runs the keep-alive, then says when it is next due.
Wakeup keepalive_step(int64_t now_ms);
