// Byte access to the pager's serial port. The port is used one byte at a time:
// a waiting byte is dropped before each send, and every wait (for room to send,
// for a byte) has a time-out in whole seconds that Ctrl-B cuts short.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "link/link_state.h"

char serial_fault[160];

namespace {

constexpr int WRITE_TIMEOUT = 10;  // seconds a byte may wait for room before the device counts as failed

// The port went wrong under an exchange: close it, so that every wait ends at
// once with serial_error and the next operation reopens it.
void port_failed(const char* what) {
  port_close();
  std::snprintf(serial_fault, sizeof serial_fault, "%s: %s", port_device(port_digit), what);
}

void port_call_failed(const char* call, int error) {
  char what[120];
  std::snprintf(what, sizeof what, "%s failed: %s", call, std::strerror(error ? error : EIO));
  port_failed(what);
}

// Opens the selected port; ok, or serial_error with the reason in serial_fault.
ResultCode open_port() {
  char reason[sizeof serial_fault];
  port_close();
  if (!port_open(port_digit, reason, sizeof reason)) {
    std::snprintf(serial_fault, sizeof serial_fault, "%s", reason);
    return ResultCode::serial_error;
  }
  serial_fault[0] = '\0';
  return ResultCode::ok;
}

char open_digit = 0;  // the COM port digit the open port belongs to

// A key during a wait for the pager: Ctrl-B ends the wait, any other key is consumed and lost.
bool ctrl_b_pressed() {
  KeyCode key = key_peek();
  if (key == KEY_NONE) return false;
  key_read();
  return key == KEY_CTRL_B;
}

// Milliseconds to the clock's next whole second.
int to_next_second() { return static_cast<int>(1000 - clock_ms() % 1000); }

// A time-out in whole seconds of the clock, started again whenever the
// program was stopped and continued meanwhile.
class Timeout {
 public:
  explicit Timeout(int seconds) : seconds_(seconds) {}
  bool passed() {
    if (int r = clock_resumptions(); r != resumed_) {
      resumed_ = r;
      start_ = clock_seconds();
    }
    return clock_seconds() - start_ >= seconds_;
  }

 private:
  int seconds_;
  long start_ = clock_seconds();
  int resumed_ = clock_resumptions();
};

}  // namespace

void serial_init() {
  open_digit = port_digit;
  open_port();
}

ResultCode serial_reopen() {
  if (port_is_open() && open_digit == port_digit) return ResultCode::ok;
  open_digit = port_digit;
  return open_port();
}

void serial_close() { port_close(); }

ResultCode serial_send(uint8_t byte) {
  if (!port_is_open()) return ResultCode::serial_error;
  port_discard_input();
  Timeout timeout(WRITE_TIMEOUT);
  for (;;) {
    errno = 0;
    int put = port_write(byte);
    if (put > 0) return ResultCode::ok;
    if (put < 0) {
      port_call_failed("write", errno);
      return ResultCode::serial_error;
    }
    if (timeout.passed()) {
      port_failed("write timed out");
      return ResultCode::serial_error;
    }
    if (ctrl_b_pressed()) return ResultCode::ctrl_b;
    if (key_peek() == KEY_NONE) wait_port_or_key(to_next_second(), true);
  }
}

bool serial_ready() { return port_ready(); }

ResultCode serial_receive(uint8_t* destination, int timeout_seconds) {
  if (timeout_seconds <= 0) return ResultCode::data_timeout;
  // The port is looked at before the clock: a reply already there is taken
  // whatever the clock says (after a stop of the program, say).
  for (Timeout timeout(timeout_seconds);;) {
    if (!port_is_open()) return ResultCode::serial_error;
    uint8_t byte;
    errno = 0;
    int got = port_read(&byte);
    if (got < 0) {
      port_call_failed("read", errno);
      return ResultCode::serial_error;
    }
    if (got > 0) {
      *destination = byte;
      return ResultCode::ok;
    }
    if (key_peek() != KEY_NONE) {
      if (ctrl_b_pressed()) return ResultCode::ctrl_b;
      continue;
    }
    if (timeout.passed()) return ResultCode::data_timeout;
    // Sleep until a byte or a key comes, or the clock reaches its next whole second.
    wait_port_or_key(to_next_second());
  }
}

bool serial_send_now(uint8_t byte) {
  if (!port_is_open()) return false;
  port_discard_input();
  errno = 0;
  int put = port_write(byte);
  if (put < 0) port_call_failed("write", errno);
  return put > 0;
}
