// The Windows back end for a command: no console taken over. Ctrl-C,
// Ctrl-Break, closing the console window, log-off and shutdown end the
// operation in progress as Ctrl-B ends it on the screens
// (command_signal_count; the event wakes the waits), and are remembered so
// that the command can stop cleanly; a second one ends the program at once.
// A write held against them goes on to its end and its read-back; after a
// closing event, for as long as the system lets the program live.
#include "platform/command_mode.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/files.h"
#include "platform/input_lines.h"
#include "platform/platform.h"
#include "platform/windows/console_events.h"
#include "platform/windows/windows_io.h"

HANDLE interrupt_event = nullptr;
std::atomic<HANDLE> operator_console{nullptr};

namespace {

// Standard input that cannot be waited on (a pipe, a console in line mode)
// is looked at this often while the operator is asked for a line.
constexpr int INPUT_POLL_MS = 20;
constexpr DWORD INPUT_CHUNK = 512;

std::atomic<int> interrupted{0};
std::atomic<int> signals_counted{0};  // signals that asked the waits to end
std::atomic<int> held{0};  // steps under way that hold the interrupt (one a station)
std::atomic<bool> key_sent{false};  // every wait, held or not, has been told
InputLines lines;

// The progress line is redrawn with the terminal's erase-line sequence: a
// console takes it once asked to, and gets its own mode back at exit,
// from the control handler too when the process ends there.
HANDLE error_console = nullptr;
DWORD saved_error_mode = 0;

void restore_error_mode() { SetConsoleMode(error_console, saved_error_mode); }

// The console input's modes while operator_keys_begin has them changed.
DWORD operator_mode = 0;
std::atomic<bool> ctrl_b_typed{false};
constexpr wchar_t CTRL_B = 0x02;

// From the control handler's thread too: the console's line mode back.
void give_operator_mode_back() {
  if (HANDLE input = operator_console.exchange(nullptr)) SetConsoleMode(input, operator_mode);
}

int signal_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  bool closing = closing_event(event);
  bool first = interrupted.exchange(signal_of(event)) == 0;
  if (key_sent.load()) {
    // A second one: the operation has not ended; end the program now.
    give_operator_mode_back();
    port_close_now();
    file_abandon_save();
    if (error_console) restore_error_mode();
    return FALSE;
  }
  // The first one while a step holds it leaves that step running.
  if (!(first && held > 0)) key_sent = true;
  ++signals_counted;
  SetEvent(interrupt_event);
  if (!closing) return TRUE;
  // The process ends as this returns: the command ends by itself meanwhile
  // (its exit ends this thread). A write still held then is broken off as a
  // second signal would, so that the log tells which banks it wrote.
  Sleep(CLOSE_GRACE_MS);
  key_sent = true;
  ++signals_counted;
  SetEvent(interrupt_event);
  Sleep(CLOSE_LAST_MS);
  give_operator_mode_back();
  port_close_now();
  file_abandon_save();
  if (error_console) restore_error_mode();
  return TRUE;
}

// A whole line waits in the console's input: its Enter has been typed.
bool console_line_ready(HANDLE input) {
  INPUT_RECORD records[128];
  DWORD n = 0;
  if (!PeekConsoleInputW(input, records, 128, &n)) return true;
  for (DWORD i = 0; i < n; ++i)
    if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown &&
        records[i].Event.KeyEvent.uChar.UnicodeChar == L'\r')
      return true;
  return n == 128;  // more than a screenful typed: let the read take it
}

// Takes what standard input has now; true when it had something or ended.
bool read_input() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD available = INPUT_CHUNK;
  DWORD mode = 0;
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE:
      if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
        if (available == 0) return false;
        break;
      }
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        lines.end();  // the writer has gone
        return true;
      }
      // One that cannot be peeked at (a socket; under Wine, a pipe of the
      // host system) is read as a file is, waiting for what comes.
      available = INPUT_CHUNK;
      break;
    case FILE_TYPE_CHAR:
      if (GetConsoleMode(input, &mode) && !console_line_ready(input)) return false;
      break;
    default: break;
  }
  char bytes[INPUT_CHUNK];
  DWORD n = 0;
  if (!ReadFile(input, bytes, available < sizeof bytes ? available : sizeof bytes, &n, nullptr) || n == 0) {
    lines.end();
    return true;
  }
  lines.add(bytes, n);
  return true;
}

}  // namespace

int command_signal_count() { return signals_counted.load(); }

void command_mode_start() {
  static bool started = false;
  if (started) return;
  started = true;
  if (!interrupt_event) interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  console_handler_add(on_console_event);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (GetConsoleMode(error, &saved_error_mode) &&
      SetConsoleMode(error, saved_error_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    error_console = error;
    std::atexit(restore_error_mode);
  }
}

int command_interrupted() { return interrupted.load(); }

void command_hold_interrupt(bool hold) { held += hold ? 1 : -1; }

bool interrupt_held() { return held > 0; }

std::string command_interrupt_text() { return "interrupted"; }

int command_interrupt_status() { return 130; }

bool operator_poll_line(std::string& line, bool& ended) { return lines.poll(line, ended, read_input); }

// Standard input is not among the waits' handles: the caller looks at it now and then.
bool operator_watch(bool) { return false; }

bool operator_input_ready() { return false; }

bool operator_read_line(std::string& line) {
  for (;;) {
    if (lines.next(line)) break;
    if (lines.ended() || interrupted) return false;
    if (!read_input()) wait_once(true, nullptr, 0, INPUT_POLL_MS);
  }
  return !interrupted;
}

bool input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void operator_discard_typed() {
  if (!input_is_terminal()) return;
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  lines.discard();
}

// A console redraws the board over what was typed.
bool operator_echo_off() { return false; }
void operator_echo_on() {}

bool operator_keys_begin() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (operator_console || !GetConsoleMode(input, &mode)) return false;
  // Processed input stays: Ctrl-C and Ctrl-Break are still the console's events.
  if (!SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) return false;
  operator_mode = mode;
  ctrl_b_typed = false;
  operator_console = input;  // the waits wake for what is typed
  return true;
}

void operator_keys_end() {
  if (!operator_console) return;
  operator_keys_take();
  give_operator_mode_back();
}

bool operator_take_ctrl_b() {
  operator_keys_take();
  return ctrl_b_typed.exchange(false);
}

void operator_keys_take() {
  HANDLE input = operator_console.load();
  if (!input) return;
  console_events_take(input, [](const INPUT_RECORD& record) {
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    if (record.EventType == KEY_EVENT && k.bKeyDown && k.uChar.UnicodeChar == CTRL_B) ctrl_b_typed = true;
  });
}

bool error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int error_terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int error_terminal_rows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

// A console's new width is read at each redraw, within the second.
int command_resize_count() { return 0; }
