// Byte access to the pager's serial port. The port is used one byte at a time
// and by polling: a waiting byte is dropped before each send, and every wait
// for a byte has a time-out in whole seconds that Ctrl-B cuts short.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/link.h"
#include "link/link_state.h"
#include "link/messages.h"

char serial_fault[160];

namespace {

// The port went wrong under an exchange: close it, so that every wait ends at
// once with RESULT_SERIAL_ERROR and the next operation reopens it. The caller
// owns the line (link_busy set, or the tick handler holding link_mutex).
void port_failed(const char* what, int error) {
  port_close();
  std::snprintf(serial_fault, sizeof serial_fault, "%s: %s failed: %s", port_device(port_digit), what,
                std::strerror(error ? error : EIO));
}

// Opens the selected port; 0, or RESULT_SERIAL_ERROR with the reason in serial_fault.
int open_port() {
  char reason[sizeof serial_fault];
  port_close();
  if (!port_open(port_digit, reason, sizeof reason)) {
    std::snprintf(serial_fault, sizeof serial_fault, "%s", reason);
    return RESULT_SERIAL_ERROR;
  }
  serial_fault[0] = '\0';
  return RESULT_OK;
}

char open_digit = 0;  // the COM port digit the open port belongs to

}  // namespace

void serial_init() {
  std::lock_guard<std::mutex> hold(link_mutex);
  open_digit = port_digit;
  open_port();
}

int serial_reopen() {
  std::lock_guard<std::mutex> hold(link_mutex);
  if (port_is_open() && open_digit == port_digit) return RESULT_OK;
  open_digit = port_digit;
  return open_port();
}

void serial_close() {
  std::lock_guard<std::mutex> hold(link_mutex);
  port_close();
}

void serial_send(uint8_t byte) {
  if (!port_is_open()) return;  // the wait that follows reports the fault
  port_discard_input();
  errno = 0;
  if (!port_write(byte)) port_failed("write", errno);
}

int serial_ready() { return port_ready() ? 1 : 0; }

int serial_receive(uint8_t* destination, int timeout_seconds) {
  if (timeout_seconds <= 0) return RESULT_DATA_TIMEOUT;
  long start = clock_seconds();
  while (clock_seconds() - start < timeout_seconds) {
    if (!port_is_open()) return RESULT_SERIAL_ERROR;
    uint8_t byte;
    errno = 0;
    int got = port_read(&byte);
    if (got < 0) {
      port_failed("read", errno);
      return RESULT_SERIAL_ERROR;
    }
    if (got > 0) {
      *destination = byte;
      return RESULT_OK;
    }
    KeyCode key = key_peek();
    if (key != KEY_NONE) {
      key_read();  // any other key is consumed and lost
      if (key == KEY_CTRL_B) return RESULT_CTRL_B;
      continue;
    }
    // Sleep until a byte or a key comes, or the clock reaches its next whole second.
    wait_port_or_key(static_cast<int>(1000 - clock_ms() % 1000));
  }
  return RESULT_DATA_TIMEOUT;
}
