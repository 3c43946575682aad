// The COM port behind COM1 and COM2, opened for overlapped I/O at 9600 bit/s
// 8N1, binary, no parity check, no flow control of any kind, nothing
// stripped. One read of one byte is kept pending while the port is open:
// its event is what the waits sleep on, and the bytes it brings are queued
// here; its time-outs make it return as soon as a byte is there. A byte
// written is handed to the driver at once; the next finds room only once
// the driver has taken the one before. On close the port gets back the line
// settings and time-outs it had before kpap opened it.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "platform/windows/console_events.h"
#include "platform/windows/dcb.h"
#include "platform/windows/port_names.h"
#include "platform/windows/windows_io.h"

namespace {

constexpr DWORD QUEUE_BYTES = 4096;
constexpr DWORD WRITE_LIMIT_MS = 2000;  // one byte at 9600 bit/s takes about 1 ms; the link gives up sooner
// The pending read's own time-out, the longest there is (49 days): a port
// that stays silent wakes nobody. Should it pass, the read is issued again.
constexpr DWORD READ_WAIT_MS = MAXDWORD - 1;

}  // namespace

// One open COM port. The handle is atomic because the console control
// handler may close it from its own thread: whichever closer takes the
// handle first closes it, once.
struct Port {
  std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
  // What the port had before: given back when it closes, for the next program.
  DCB settings_before{};
  COMMTIMEOUTS timeouts_before{};
  bool broken = false;  // the device failed: counts as not open, every read fails
  // The pending read failed: the next read reports it, as a read's failure
  // (the port itself stays open until the link closes it).
  bool read_failed = false;
  OVERLAPPED read_request{};
  uint8_t read_byte = 0;
  bool read_pending = false;
  // Always signalled: what a wait for a byte sleeps on while one is already queued.
  HANDLE byte_queued = nullptr;
  OVERLAPPED write_request{};
  uint8_t write_byte = 0;
  bool write_pending = false;
  uint8_t received[256];
  int received_first = 0;
  int received_count = 0;
};

namespace {

// The ports open now, for the control handler's port_close_now.
constexpr int MOST_PORTS = 16;
std::atomic<Port*> open_ports[MOST_PORTS];

// The reasons' error codes are the system's.
static_assert(port_error::ACCESS_DENIED == ERROR_ACCESS_DENIED && port_error::SHARING_VIOLATION == ERROR_SHARING_VIOLATION);
static_assert(port_error::FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND && port_error::PATH_NOT_FOUND == ERROR_PATH_NOT_FOUND);
static_assert(port_error::BAD_COMMAND == ERROR_BAD_COMMAND && port_error::INVALID_FUNCTION == ERROR_INVALID_FUNCTION);
static_assert(port_error::NOT_SUPPORTED == ERROR_NOT_SUPPORTED && port_error::INVALID_PARAMETER == ERROR_INVALID_PARAMETER);
static_assert(port_error::GEN_FAILURE == ERROR_GEN_FAILURE && port_error::DEVICE_NOT_CONNECTED == ERROR_DEVICE_NOT_CONNECTED);
static_assert(port_error::DEVICE_REMOVED == ERROR_DEVICE_REMOVED);

char device_text[2][64];
const char* chosen_device[2] = {nullptr, nullptr};  // --com1/--com2, over KPAP_COM1/KPAP_COM2

void fail(Port* p) {
  p->broken = true;
  errno = EIO;
}

// A read aborted by the port's own purge is issued again; any other failure
// is the read's.
void read_ended_badly(Port* p, DWORD error) {
  if (error != ERROR_OPERATION_ABORTED) p->read_failed = true;
}

void keep(Port* p, uint8_t byte) {
  if (p->received_count == static_cast<int>(sizeof p->received)) return;  // the driver's queue holds the rest
  p->received[(p->received_first + p->received_count++) % sizeof p->received] = byte;
}

// Issues reads until one is left pending; bytes already there come at once.
void start_read(Port* p) {
  while (!p->read_pending && !p->broken && !p->read_failed && p->received_count < static_cast<int>(sizeof p->received)) {
    ResetEvent(p->read_request.hEvent);
    DWORD n = 0;
    if (ReadFile(p->handle, &p->read_byte, 1, &n, &p->read_request)) {
      if (n == 1) keep(p, p->read_byte);
      else return;  // the time-out passed at once: try again at the next look
      continue;
    }
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      p->read_pending = true;
    } else {
      read_ended_badly(p, error);
      if (error == ERROR_OPERATION_ABORTED) return;  // at the next look
    }
  }
}

// Takes what the pending read brought, and issues the next.
void poll_read(Port* p) {
  if (p->handle == INVALID_HANDLE_VALUE || p->broken) return;
  if (p->read_pending) {
    DWORD n = 0;
    if (GetOverlappedResult(p->handle, &p->read_request, &n, FALSE)) {
      p->read_pending = false;
      if (n == 1) keep(p, p->read_byte);
    } else if (DWORD error = GetLastError(); error != ERROR_IO_INCOMPLETE) {
      p->read_pending = false;
      read_ended_badly(p, error);
    }
  }
  start_read(p);
}

static_assert(line_dcb::SPEED_9600 == CBR_9600 && line_dcb::NO_PARITY == NOPARITY && line_dcb::ONE_STOP_BIT == ONESTOPBIT);
static_assert(line_dcb::DTR_ENABLE == DTR_CONTROL_ENABLE && line_dcb::RTS_ENABLE == RTS_CONTROL_ENABLE);

bool set_line(HANDLE h, const DCB& before) {
  if (!SetupComm(h, QUEUE_BYTES, QUEUE_BYTES)) return false;
  DCB dcb = kpap_line(before);
  if (!SetCommState(h, &dcb)) return false;
  // A read returns at once with what is there; with nothing there it waits
  // for the first byte and returns with it.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = READ_WAIT_MS;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = WRITE_LIMIT_MS;
  if (!SetCommTimeouts(h, &timeouts)) return false;
  return PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) != 0;
}

// The write before has ended: true when the driver took its byte.
bool poll_write(Port* p) {
  if (!p->write_pending) return true;
  DWORD n = 0;
  if (GetOverlappedResult(p->handle, &p->write_request, &n, FALSE)) {
    p->write_pending = false;
    if (n != 1) fail(p);
    return true;
  }
  if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
  p->write_pending = false;
  fail(p);
  return true;
}

void restore_settings(HANDLE h, Port* p) {
  SetCommState(h, &p->settings_before);
  SetCommTimeouts(h, &p->timeouts_before);
}

// The transfers in flight end before the handle closes: their bytes and
// OVERLAPPEDs are the driver's until then.
void close_handle(Port* p) {
  HANDLE h = p->handle.exchange(INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) {
    CancelIoEx(h, nullptr);
    DWORD n;
    if (p->read_pending) GetOverlappedResult(h, &p->read_request, &n, TRUE);
    if (p->write_pending) GetOverlappedResult(h, &p->write_request, &n, TRUE);
    restore_settings(h, p);
    CloseHandle(h);
  }
  p->read_pending = false;
  p->write_pending = false;
  p->broken = false;
  p->read_failed = false;
  p->received_count = 0;
}

}  // namespace

void port_set_device(char digit, const char* path) { chosen_device[digit == '2' ? 1 : 0] = path; }

std::string port_absolute_name(const std::string& name) { return name; }
std::string port_device_node(const char* path) { return path; }

// One WaitForMultipleObjects takes 64 handles: the console and the interrupt
// event, then each port twice at most (its own wait and its keep-alive's).
int ports_one_wait_holds() { return (MAXIMUM_WAIT_OBJECTS - 2) / 2; }

const char* port_device(char digit) {
  int i = digit == '2' ? 1 : 0;
  const char* name = chosen_device[i] ? chosen_device[i] : environment_value(i ? "KPAP_COM2" : "KPAP_COM1");
  std::snprintf(device_text[i], sizeof device_text[i], "%s", name && *name ? name : i ? "COM2" : "COM1");
  return device_text[i];
}

PlatformResult port_open(const char* device, Port*& port) {
  port = nullptr;
  auto refuse = [device](DWORD error, const char* why) {
    return platform_failure(static_cast<int>(error), std::string(device) + ": " + why);
  };
  wchar_t path[PORT_PATH_CHARS];
  if (!port_path(device, path)) return refuse(ERROR_BAD_PATHNAME, "not a COM port name");
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return refuse(error, port_error_text(error));
  }
  // A device that keeps no line state of a serial port is none, whatever it is.
  DCB state{};
  state.DCBlength = sizeof state;
  COMMTIMEOUTS timeouts{};
  if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &state) || !GetCommTimeouts(h, &timeouts)) {
    CloseHandle(h);
    return refuse(ERROR_BAD_COMMAND, port_error_text(ERROR_BAD_COMMAND));
  }
  if (!set_line(h, state)) {
    DWORD error = GetLastError();
    SetCommState(h, &state);
    CloseHandle(h);
    return refuse(error, port_error_text(error));
  }
  Port* p = new Port;
  p->settings_before = state;
  p->timeouts_before = timeouts;
  p->read_request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  p->write_request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  p->byte_queued = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  p->handle = h;
  for (auto& slot : open_ports) {
    Port* empty = nullptr;
    if (slot.compare_exchange_strong(empty, p)) break;
  }
  start_read(p);
  port = p;
  return platform_ok();
}

void port_close(Port* p) {
  if (!p) return;
  for (auto& slot : open_ports) {
    Port* mine = p;
    slot.compare_exchange_strong(mine, nullptr);
  }
  close_handle(p);
  CloseHandle(p->read_request.hEvent);
  CloseHandle(p->write_request.hEvent);
  CloseHandle(p->byte_queued);
  delete p;
}

// The control handler's thread, while the program may be anywhere: every
// open handle is closed, which ends every transfer on it; the process ends next.
void port_close_now() {
  for (auto& slot : open_ports) {
    Port* p = slot.load();
    if (!p) continue;
    HANDLE h = p->handle.exchange(INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) {
      CancelIoEx(h, nullptr);
      restore_settings(h, p);
      CloseHandle(h);
    }
  }
}

bool port_is_open(const Port* p) { return p && p->handle != INVALID_HANDLE_VALUE && !p->broken; }

int port_write(Port* p, uint8_t byte) {
  if (!port_is_open(p)) return -1;
  if (!poll_write(p)) return 0;
  if (p->broken) return -1;
  console_event_hook_byte();
  p->write_byte = byte;
  ResetEvent(p->write_request.hEvent);
  DWORD n = 0;
  if (WriteFile(p->handle, &p->write_byte, 1, &n, &p->write_request)) {
    if (n == 1) return 1;
  } else if (GetLastError() == ERROR_IO_PENDING) {
    p->write_pending = true;  // the driver has the byte
    return 1;
  }
  fail(p);
  return -1;
}

bool port_has_room(Port* p) {
  if (!p || p->handle == INVALID_HANDLE_VALUE) return false;
  return poll_write(p) || p->broken;
}

// A fault counts as waiting too, so that the read which follows reports it.
bool port_ready(Port* p) {
  if (!p || p->handle == INVALID_HANDLE_VALUE) return false;
  poll_read(p);
  return p->broken || p->read_failed || p->received_count > 0;
}

int port_read(Port* p, uint8_t* byte) {
  if (!port_is_open(p)) {
    errno = EIO;
    return -1;
  }
  poll_read(p);
  if (p->broken) return -1;
  if (p->received_count == 0 && p->read_failed) {
    errno = EIO;
    return -1;
  }
  if (p->received_count == 0) return 0;
  *byte = p->received[p->received_first];
  p->received_first = (p->received_first + 1) % static_cast<int>(sizeof p->received);
  --p->received_count;
  return 1;
}

void port_discard_input(Port* p) {
  if (!port_is_open(p)) return;
  poll_read(p);
  PurgeComm(p->handle, PURGE_RXCLEAR);
  poll_read(p);  // a byte the pending read took meanwhile was waiting too
  p->received_count = 0;
}

HANDLE port_read_handle(Port* p) {
  if (!port_is_open(p)) return nullptr;
  // The look may take a byte that came since the caller's own look and issue
  // the next read: the wait must not then sleep on that read alone.
  poll_read(p);
  if (p->received_count > 0 || p->read_failed) return p->byte_queued;
  return p->read_pending ? p->read_request.hEvent : nullptr;
}

bool port_line_settings(Port* p, DCB* dcb) {
  if (!port_is_open(p)) return false;
  dcb->DCBlength = sizeof *dcb;
  return GetCommState(p->handle, dcb) != 0;
}

HANDLE port_write_handle(Port* p) {
  if (!port_is_open(p)) return nullptr;
  return p->write_pending ? p->write_request.hEvent : nullptr;
}
