// Byte access to the pager's serial port. The port is used one byte at a time:
// a waiting byte is dropped before each send, and every wait (for room to send,
// for a byte) has a time-out in whole seconds that the link's cancel token cuts short.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/link.h"

namespace {

constexpr int WRITE_TIMEOUT = 10;  // seconds a byte may wait for room before the device counts as failed
// Three character times at 9600 bit/s, 8N1: long enough for a copy of the
// last byte, or noise right behind it, to arrive.
constexpr int64_t QUIET_US = 3200;
constexpr int64_t QUIET_SLACK_US = 500;
constexpr const char* LINE_NOISE = "the line carried bytes the pager did not send: a doubled or noisy line";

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

void line_noise(Link& link) {
  link.line_noise = true;
  link.serial_fault = LINE_NOISE;  // 70 columns: the device would not fit beside it
}

// After the pager's reply, a byte waiting is more than it sent: ok when
// there is none, else serial_error (the noise, or a fault of the port).
ResultCode judge_waiting(Link& link) {
  if (!port_ready(link.port)) return ResultCode::ok;
  uint8_t extra;
  errno = 0;
  int got = port_read(link.port, &extra);
  if (got == 0) return ResultCode::ok;
  if (got < 0)
    port_call_failed(link, "read", errno);
  else
    line_noise(link);
  return ResultCode::serial_error;
}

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
  if (link.replied) {
    // One look, and nothing to drop when nothing waits: the common case costs one call.
    if (ResultCode judged = judge_waiting(link); judged != ResultCode::ok) co_return judged;
  } else {
    port_discard_input(link.port);  // what came after a time-out, or before the operation's first byte
  }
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
      link.replied = true;
      co_return ResultCode::ok;
    }
    if (link.cancel.requested()) co_return ResultCode::ctrl_b;
    if (timeout.passed()) {
      link.replied = false;
      co_return ResultCode::data_timeout;
    }
    // Sleep until a byte or a key comes, or the clock reaches its next whole second.
    co_await link_wait(link, to_next_second());
  }
}

LinkTask<ResultCode> steps::serial_quiet(Link& link) {
  const int64_t until = clock_us() + QUIET_US;
  // The back ends sleep in whole milliseconds: a rest under half of one is
  // not slept again. A cancel does not cut it short into a spin: what has
  // come by then is judged.
  while (port_is_open(link.port) && !port_ready(link.port) && until - clock_us() > QUIET_SLACK_US &&
         !link.cancel.requested())
    co_await link_wait_us(link, until - clock_us());
  if (!port_is_open(link.port)) co_return ResultCode::serial_error;
  co_return link.replied ? judge_waiting(link) : ResultCode::ok;
}

ResultCode transfer_failure(const Link& link, ResultCode got, ResultCode own) {
  return got == ResultCode::serial_error && link.line_noise ? own : got;
}

ResultCode serial_quiet(Link& link) { return link_run(link, steps::serial_quiet(link)); }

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
