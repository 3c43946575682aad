// Runs a real binary on a pseudo-terminal of 80x25 and reads its screen back
// through a terminal emulator (libvterm), cell by cell, as a technician's
// terminal would show it. Keys go in as xterm sends them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/keycodes.h"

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
  bool exited = false;
  int status = 0;  // from waitpid, once exited
  // Terminal properties as the program last set them.
  bool cursor_visible = true;
  int cursor_shape = 0;  // VTERM_PROP_CURSORSHAPE_*, 0 until set
  bool alternate_screen = false;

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
// Reads what the program wrote, waiting up to timeout_ms for the first byte.
void run_pump(TerminalRun& run, int timeout_ms);
// Pumps until condition holds; false after timeout_ms.
bool run_wait(TerminalRun& run, const std::function<bool()>& condition, int timeout_ms = 5000);
bool run_wait_text(TerminalRun& run, int column, int row, const std::string& text, int timeout_ms = 5000);
// Waits for the program to end and reads the rest of its output.
bool run_wait_exit(TerminalRun& run, int timeout_ms = 5000);
void run_resize(TerminalRun& run, int columns, int rows);

// The screen: characters as PC bytes (code page 437), colours as PC attributes.
std::string run_row(const TerminalRun& run, int row);  // the 80 characters of a row
std::string run_text(const TerminalRun& run, int column, int row, int length);
int run_attr(const TerminalRun& run, int column, int row);  // -1: the terminal's default colours
int run_cursor_column(const TerminalRun& run);
int run_cursor_row(const TerminalRun& run);

// kpap started with env on top of the defaults, past its banner: the first
// settings page is on screen.
bool kpap_start(TerminalRun& run, const Environment& env = {});
// Space on the choice field of row: true once its value reads text and the key
// loop has taken over again. A key sent before that would count as typed
// ahead and be refused; the cursor coming back to column 54 is the sign.
bool kpap_step_choice(TerminalRun& run, int row, const std::string& text);
// The bells the program has rung so far (each refused key is one).
int run_beeps(const TerminalRun& run);

// Keys, as xterm sends them (application keypad on), or in the kitty protocol.
std::string xterm_key(KeyCode key);
std::string kitty_key(KeyCode key);
void run_send(TerminalRun& run, const std::string& bytes);
void run_key(TerminalRun& run, KeyCode key);
void run_type(TerminalRun& run, const std::string& text);

// The 25 rows an 80x25 terminal shows after exactly these bytes.
std::vector<std::string> replay_rows(const std::string& bytes);
// The same screen's colours as PC attributes, 80 per row (-1: default colours).
std::vector<std::vector<int>> replay_attributes(const std::string& bytes);

// kpap-pager-sim in the background on its own pseudo-terminal.
struct PagerSim {
  pid_t pid = -1;
  std::string path;  // the pseudo-terminal the program is to open

  PagerSim() = default;
  PagerSim(const PagerSim&) = delete;
  PagerSim& operator=(const PagerSim&) = delete;
  ~PagerSim();  // kills the simulator if it still runs
};
// Starts the simulator with args and waits for the path it serves.
bool sim_start(PagerSim& sim, const std::vector<std::string>& args = {});
// SIGTERM and wait; the exit status from waitpid.
int sim_stop(PagerSim& sim);

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> file_bytes(const std::string& path);

// A run without a terminal: standard input from stdin_path, output captured.
struct PlainRun {
  int status = -1;  // from waitpid
  std::string out;
  std::string err;
};
PlainRun run_plain(const std::string& binary, const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                   const Environment& env = {});
