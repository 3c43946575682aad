// Runs a real binary on a pseudo-terminal (80x25 unless told) and reads its screen back
// through a terminal emulator (libvterm), cell by cell, as a technician's
// terminal would show it. The end-to-end tests and the bench both run kpap
// this way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

// One run of a program on its own terminal.
struct TerminalRun {
  pid_t pid = -1;
  int master = -1;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::string output;    // every byte the program wrote to its terminal
  std::string temp_dir;  // the program's working directory, removed at the end
  int64_t exec_ns = 0;   // CLOCK_MONOTONIC when the child called exec
  bool exited = false;
  int status = 0;  // from waitpid, once exited
  // Terminal properties as the program last set them.
  bool cursor_visible = true;
  int cursor_shape = 0;  // VTERM_PROP_CURSORSHAPE_*, 0 until set
  bool alternate_screen = false;
  // Set before run_start: the terminal's size at start, and whether the
  // emulator answers the program's questions (a test may answer as a
  // particular terminal instead).
  int start_columns = 80;
  int start_rows = 25;
  bool emulator_answers = true;

  TerminalRun() = default;
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun();  // kills the program if it still runs
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts binary with args in a new temporary directory, with TERM=xterm-256color,
// LC_ALL=C.UTF-8,
// KPAP_COM1 and KPAP_COM2 set to paths in that directory that do not exist,
// then env on top. shell_screen is put on the terminal first, as a shell's
// screen that the program must give back.
bool run_start(TerminalRun& run, const std::string& binary, const std::vector<std::string>& args = {},
               const Environment& env = {}, const std::string& shell_screen = "");
// Reads what the program wrote, waiting up to timeout_ms for the first byte;
// the bytes read.
std::string run_read(TerminalRun& run, int timeout_ms);
// The same, and notes whether the program has ended.
void run_pump(TerminalRun& run, int timeout_ms);
// Hands the emulator bytes of the program's read elsewhere (by another thread).
void run_feed(TerminalRun& run, const std::string& bytes);
// Everything the program writes until it has been quiet for quiet_ms.
std::string run_settle(TerminalRun& run, int quiet_ms = 150);
// Pumps until condition holds; false after timeout_ms.
bool run_wait(TerminalRun& run, const std::function<bool()>& condition, int timeout_ms = 5000);
bool run_wait_text(TerminalRun& run, int column, int row, const std::string& text, int timeout_ms = 5000);
// Pumps until the rows from first to last (as run_rows_text) contain text.
bool run_wait_rows(TerminalRun& run, int first, int last, const std::string& text, int timeout_ms = 5000);
// Waits for the program to end and reads the rest of its output.
bool run_wait_exit(TerminalRun& run, int timeout_ms = 5000);
void run_resize(TerminalRun& run, int columns, int rows);

// The screen: characters as PC bytes (code page 437), colours as PC attributes.
std::string run_row(const TerminalRun& run, int row);  // the 80 characters of a row
std::string run_text(const TerminalRun& run, int column, int row, int length);
bool run_rows_blank(const TerminalRun& run, int first, int last);
// The non-blank rows from first to last, trimmed, joined by " / ".
std::string run_rows_text(const TerminalRun& run, int first, int last);
int run_attr(const TerminalRun& run, int column, int row);  // -1: the terminal's default colours
int run_cursor_column(const TerminalRun& run);
int run_cursor_row(const TerminalRun& run);
// The bells the program has rung so far (each refused key is one).
int run_beeps(const TerminalRun& run);

// kpap (binary) started with env on top of the defaults, past its banner: the
// first settings page is on screen, the cursor on its first field.
bool kpap_ready(TerminalRun& run, const std::string& binary, const Environment& env = {});

void run_send(TerminalRun& run, const std::string& bytes);

// The 25 rows an 80x25 terminal shows after exactly these bytes.
std::vector<std::string> replay_rows(const std::string& bytes);
// The same screen's colours as PC attributes, 80 per row (-1: default colours).
std::vector<std::vector<int>> replay_attributes(const std::string& bytes);
