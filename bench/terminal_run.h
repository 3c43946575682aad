// kpap on a pseudo-terminal of 80x25, its output read into a terminal
// emulator (libvterm) so that the bench can tell what is on the screen.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

struct VTerm;
struct VTermScreen;

struct TerminalRun {
  pid_t pid = -1;
  int master = -1;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::string dir;      // working directory of the run, removed at the end
  int64_t exec_ns = 0;  // when the child called exec
  int64_t output_bytes = 0;

  TerminalRun() = default;
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun();  // ends kpap if it still runs
};

// Starts kpap in a new temporary directory with TERM=xterm-256color, COM1 on
// com1 (empty: a path in that directory that does not exist) and COM2 on a
// path that does not exist.
bool run_start(TerminalRun& run, const std::string& binary, const std::string& com1);
// Reads what kpap has written, waiting up to timeout_ms for it; the bytes read.
std::string run_read(TerminalRun& run, int timeout_ms);
// Hands bytes read elsewhere to the emulator.
void run_feed(TerminalRun& run, const std::string& bytes);
// Everything kpap writes until it has been quiet for quiet_ms.
std::string run_settle(TerminalRun& run, int quiet_ms = 150);
bool run_wait_text(TerminalRun& run, int column, int row, const char* text, int timeout_ms = 5000);
void run_send(TerminalRun& run, const char* bytes);
// Text on screen, 1-based column and row; '?' for anything outside ASCII.
std::string run_text(const TerminalRun& run, int column, int row, int length);
bool run_rows_blank(const TerminalRun& run, int first, int last);
// The non-blank rows from first to last, trimmed, joined by " / ".
std::string run_rows_text(const TerminalRun& run, int first, int last);
// Reads until the rows from first to last contain text; false after timeout_ms.
bool run_wait_rows(TerminalRun& run, int first, int last, const char* text, int timeout_ms = 5000);
void run_cursor(const TerminalRun& run, int& column, int& row);
// kpap started past its banner, the first settings page on screen and quiet.
bool kpap_ready(TerminalRun& run, const std::string& binary, const std::string& com1);
// SIGTERM, then SIGKILL if it lingers.
void run_stop(TerminalRun& run);
