// The pager link: one serial port and the pager on it, as an object.
//
// A Link owns everything one port's exchanges need: the device it works on
// (F7 or -p changes it), the platform's handle of that device once open, the
// flags the keep-alive reads (an operation holds the line; the pager was put
// into service mode), the keep-alive's tick count and grid, the last port
// fault's text, the observer that watches it and the token that cancels its
// waits. Every function below takes the link it works on, so any number of
// links can live in one process, each on its own port with its own
// keep-alive registered with the platform's event loop.
//
// The exchanges themselves (contact, mode commands, banks) wait in the
// event loop (platform.h) for a byte, room on the port, or a deadline, and
// return a ResultCode; while one waits, every link's keep-alive goes on.
// Nothing here draws, beeps or reads keys: a front end watches through the
// observer and cancels through the token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/link_task.h"
#include "link/observer.h"
#include "link/result_code.h"
#include "platform/platform.h"

// What ended a link's waits: nothing yet, the operator (Ctrl-B), or a
// termination signal (the service log then says "interrupted").
// operator_key: Ctrl-B; operator_stop: the operator ended a run (a bench's q); signal: SIGINT and its kin.
enum class CancelCause { none, operator_key, operator_stop, signal };

// Ends a link's waits with ResultCode::ctrl_b at their next wake-up. The
// front end cancels it from its own source, or installs a check the link
// runs at each wake-up of a wait (the screens take the keys that came
// meanwhile, a command looks for a termination signal). Each operation
// starts with the token cleared; the check stays.
class CancelToken {
 public:
  using Check = CancelCause (*)(void* context);
  void cancel(CancelCause cause) {
    if (cause_ == CancelCause::none || cause == CancelCause::signal) cause_ = cause;
  }
  void clear() { cause_ = CancelCause::none; }
  void watch(Check check, void* context) {
    check_ = check;
    context_ = context;
  }
  // Cancelled already, or the check says so now.
  bool requested() {
    if (cause_ == CancelCause::none && check_) cause_ = check_(context_);
    return cause_ != CancelCause::none;
  }
  CancelCause cause() const { return cause_; }

 private:
  CancelCause cause_ = CancelCause::none;
  Check check_ = nullptr;
  void* context_ = nullptr;
};

// What a command's signals have done to a link (link/command_signals.h).
struct LinkSignals {
  int taken = 0;         // the signals the link's waits have ended on
  bool holding = false;  // inside a bank write, which the first signal lets finish
};

// The keep-alive's tick grid: 18.2065 ticks a second from its start.
struct KeepAliveGrid {
  int64_t start_ms = 0;
  int64_t ticks_done = 0;    // the last tick whose work is done
  bool answer_seen = false;  // the pager's answer was already waiting at the previous run
};

// How long the contact keeps trying: attempts of up to two exchanges, and at
// most seconds in all (0: the attempts alone bound it). The default is the
// screens' 30 attempts, about five minutes for a silent pager.
struct ContactLimit {
  int attempts = 30;
  int seconds = 0;
};

class Link {
 public:
  Link() = default;
  explicit Link(std::string device_path) : device(std::move(device_path)) {}
  ~Link() { port_close(port); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  std::string device;            // the device of every operation and the keep-alive
  Port* port = nullptr;          // the open device, or nullptr
  std::string open_device;       // the device port was opened on
  uint16_t link_busy = 1;        // a foreground operation owns the line (starts set)
  uint16_t service_mode = 0;     // the pager was put into service mode (starts clear)
  uint16_t keepalive_pending = 0;  // a keep-alive SYN awaits its drain
  uint16_t tick_count = 0;       // ticks towards the next keep-alive SYN
  KeepAliveGrid grid;
  std::string serial_fault;      // device and reason of the last port failure, or ""
  bool replied = false;          // the last wait for a byte got one: any more before the next send are not the pager's
  bool line_noise = false;       // this operation found such bytes (serial_fault says so)
  LinkObserver* observer = nullptr;  // nullptr: nobody watches
  CancelToken cancel;
  LinkSignals signals;
  LinkWaiting waiting;           // what a suspended exchange waits for (link/link_task.h)
  ContactLimit contact;          // the bound of every contact on this link
};

// ---- Serial port (the device of link.device) ----
// Opens the link's device now; a failure is kept in serial_fault.
void serial_init(Link& link);
// Hands one byte to the port, after dropping any byte waiting. Waits for room
// at most 10 s by the whole-second clock (then serial_error, "write timed
// out"); the cancel token ends the wait with ctrl_b. A transfer is judged
// whole: a byte waiting after the pager's reply was received (link.replied)
// is one it did not send, and fails the send with serial_error, line_noise
// set and serial_fault saying so.
ResultCode serial_send(Link& link, uint8_t byte);
// The same without waiting: false when the port cannot take the byte now.
bool serial_send_now(Link& link, uint8_t byte);
// ok with a byte in destination, ctrl_b, data_timeout, or serial_error.
ResultCode serial_receive(Link& link, uint8_t* destination, int timeout_seconds);
bool serial_ready(Link& link);
// After the last transfer of an operation: three character times for bytes
// the pager should not have sent, which fail it as serial_send does.
ResultCode serial_quiet(Link& link);
// A failure that was such bytes, as the code of the transfer it broke (own); any other as it is.
ResultCode transfer_failure(const Link& link, ResultCode got, ResultCode own);
// Whether an operation's failure has a reason to show above its message (serial_fault).
inline bool failure_has_reason(const Link& link, ResultCode code) {
  return code == ResultCode::serial_error || (code != ResultCode::ok && link.line_noise);
}
// Opens the link's device if it is closed, broken or another; ok or serial_error (with serial_fault set).
ResultCode serial_reopen(Link& link);
void serial_close(Link& link);

// ---- Contact and mode commands ----
// Tries within link.contact; each attempt after the first is told to the
// observer (LinkObserver::waited).
ResultCode contact_pager(Link& link);
// ok once the pager has accepted ENQ.
ResultCode enter_service_mode(Link& link);
// The contact, then the one-byte command; returns the verdict (ok for ACK).
// answered tells whether the pager replied to the command with any byte.
ResultCode send_mode_command(Link& link, uint8_t command, bool* answered = nullptr);

// ---- Bank transfer ----
ResultCode read_bank(Link& link, uint8_t* image, int offset);
// The contact, then banks 0 to 7 into image. bank: the bank under way when it failed.
ResultCode read_options(Link& link, uint8_t* image, int* bank = nullptr);

// How far a write got when it ended.
struct WriteStage {
  int bank = -1;               // the bank under way when it failed (written, read back or compared); -1 none
  bool command_sent = false;   // the write command of the bank being written went out
  bool command_taken = false;  // the pager acknowledged it: the bank's data was on its way
  bool all_written = false;    // banks 0 to 6 were written: the read-back or the comparison failed
};
// stage (if given) learns whether the command went out and was taken.
ResultCode write_bank(Link& link, uint8_t command, const uint8_t* image, int offset, WriteStage* stage = nullptr);
// The contact, banks 0 to 6 of image written, then all eight read back into
// read_back and compared (verify_error, with the first bank that differs).
ResultCode write_options(Link& link, const uint8_t* image, uint8_t* read_back, WriteStage* stage = nullptr);

// ---- The same steps as coroutines (link/link_task.h) ----
// Each function above that waits is its step run to its end by link_run; a
// driver of several links at once awaits the steps themselves.
namespace steps {
LinkTask<ResultCode> serial_send(Link& link, uint8_t byte);
LinkTask<ResultCode> serial_receive(Link& link, uint8_t* destination, int timeout_seconds);
LinkTask<ResultCode> serial_quiet(Link& link);
LinkTask<ResultCode> contact_pager(Link& link);
LinkTask<ResultCode> enter_service_mode(Link& link);
LinkTask<ResultCode> send_mode_command(Link& link, uint8_t command, bool* answered = nullptr);
LinkTask<ResultCode> read_bank(Link& link, uint8_t* image, int offset);
LinkTask<ResultCode> write_bank(Link& link, uint8_t command, const uint8_t* image, int offset, WriteStage* stage = nullptr);
LinkTask<ResultCode> read_options(Link& link, uint8_t* image, int* bank = nullptr);
LinkTask<ResultCode> write_options(Link& link, const uint8_t* image, uint8_t* read_back, WriteStage* stage = nullptr);
}  // namespace steps

// ---- Keep-alive ----
// While the pager is in service mode and no operation holds the line, a SYN
// on every 1641st tick of the 18.2065 Hz tick grid and one reply byte drained
// at the first tick after it came. Nothing runs between waits: each run works
// out what the ticks since the last one did.
void keepalive_start(Link& link, int64_t now_ms);  // tick 0 of the grid
void keepalive_run(Link& link, int64_t now_ms);    // does what the ticks up to now did
// The wait source (platform.h) of a link: runs its keep-alive, then says when it is next due.
Wakeup keepalive_step(void* link, int64_t now_ms);
// The keep-alive registered with the event loop from now on, or no longer.
void keepalive_register(Link& link);
void keepalive_unregister(Link& link);
