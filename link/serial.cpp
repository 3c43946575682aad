// Byte access to the pager's serial port. The port is used one byte at a time:
// a waiting byte is dropped before each send, and every wait (for room to send,
// for a byte) has a time-out in whole seconds that the link's cancel token cuts short.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/link.h"

namespace {

constexpr int WRITE_TIMEOUT = 10;  // seconds a byte may wait for room before the device counts as failed

// The port went wrong under an exchange: close it, so that every wait ends at
// once with serial_error and the next operation reopens it.
void port_failed(Link& link, const char* what) {
  port_close(link.port);
  link.port = nullptr;
  link.serial_fault = link.open_device + ": " + what;
}

void port_call_failed(Link& link, const char* call, int error) {
  char what[120];
  std::snprintf(what, sizeof what, "%s failed: %s", call, std::strerror(error ? error : EIO));
  port_failed(link, what);
}

// Opens the link's device; ok, or serial_error with the reason in serial_fault.
ResultCode open_port(Link& link) {
  port_close(link.port);
  link.open_device = link.device;
  PlatformResult opened = port_open(link.device.c_str(), link.port);
  link.serial_fault = opened.text;
  return opened.ok() ? ResultCode::ok : ResultCode::serial_error;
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

void serial_init(Link& link) { open_port(link); }

ResultCode serial_reopen(Link& link) {
  if (port_is_open(link.port) && link.open_device == link.device) return ResultCode::ok;
  return open_port(link);
}

void serial_close(Link& link) {
  port_close(link.port);
  link.port = nullptr;
}

LinkTask<ResultCode> steps::serial_send(Link& link, uint8_t byte) {
  if (!port_is_open(link.port)) co_return ResultCode::serial_error;
  port_discard_input(link.port);
  Timeout timeout(WRITE_TIMEOUT);
  for (;;) {
    errno = 0;
    int put = port_write(link.port, byte);
    if (put > 0) co_return ResultCode::ok;
    if (put < 0) {
      port_call_failed(link, "write", errno);
      co_return ResultCode::serial_error;
    }
    if (timeout.passed()) {
      port_failed(link, "write timed out");
      co_return ResultCode::serial_error;
    }
    if (link.cancel.requested()) co_return ResultCode::ctrl_b;
    co_await link_wait(link, to_next_second(), true);
  }
}

bool serial_ready(Link& link) { return port_ready(link.port); }

LinkTask<ResultCode> steps::serial_receive(Link& link, uint8_t* destination, int timeout_seconds) {
  if (timeout_seconds <= 0) co_return ResultCode::data_timeout;
  // The port is looked at before the clock: a reply already there is taken
  // whatever the clock says (after a stop of the program, say).
  for (Timeout timeout(timeout_seconds);;) {
    if (!port_is_open(link.port)) co_return ResultCode::serial_error;
    uint8_t byte;
    errno = 0;
    int got = port_read(link.port, &byte);
    if (got < 0) {
      port_call_failed(link, "read", errno);
      co_return ResultCode::serial_error;
    }
    if (got > 0) {
      *destination = byte;
      co_return ResultCode::ok;
    }
    if (link.cancel.requested()) co_return ResultCode::ctrl_b;
    if (timeout.passed()) co_return ResultCode::data_timeout;
    // Sleep until a byte or a key comes, or the clock reaches its next whole second.
    co_await link_wait(link, to_next_second());
  }
}

ResultCode serial_send(Link& link, uint8_t byte) { return link_run(link, steps::serial_send(link, byte)); }

ResultCode serial_receive(Link& link, uint8_t* destination, int timeout_seconds) {
  return link_run(link, steps::serial_receive(link, destination, timeout_seconds));
}

bool serial_send_now(Link& link, uint8_t byte) {
  if (!port_is_open(link.port)) return false;
  port_discard_input(link.port);
  errno = 0;
  int put = port_write(link.port, byte);
  if (put < 0) port_call_failed(link, "write", errno);
  return put > 0;
}
