// Helpers of the hostile-input, fault, exit and resource tests of the real
// kpap: a pager of the test's own on a pseudo-terminal (so that the test can
// pour anything onto the line), pager memories and settings files, the checks
// that the terminal was given back and that nothing foreign reached it, and
// the process's open files and memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "sim/pager.h"
#include "sim/pty_line.h"
#include "tests/e2e/harness.h"

using Bytes = std::vector<uint8_t>;

// A directory of the test's own, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

bool write_file(const std::string& path, const Bytes& bytes);

// The lines of a service log after its header, each as its cells; none when
// the file is missing or cannot be read as CSV.
std::vector<std::vector<std::string>> service_log_lines(const std::string& path);

// ---- Pager memory and settings files ------------------------------------------
constexpr int CUSTOMER_NAME_AT = 64;  // in the 128-byte option memory
constexpr int USER_NAME_AT = 80;
constexpr int RECORD_CUSTOMER_NAME = 109;  // in the 199-byte settings record
constexpr int RECORD_USER_NAME = 126;

// The simulated pager's memory as delivered (the programmer's start-up settings).
Bytes delivered_memory();
// The same with capcode A 1607, so that a read that is taken over shows on page 1.
Bytes marked_memory();
constexpr const char* MARKED_CAPCODE = "0001607 (7)";
constexpr const char* START_CAPCODE = "0001111 (7)";

// A settings file's 199 record bytes from its stored form (signature dropped), and back.
Bytes record_of_file(const Bytes& file);
Bytes file_of_record(const Bytes& record);

// ---- The screen --------------------------------------------------------------------
bool message_area_blank(const TerminalRun& run);
// A result message on row 20 with the prompt under it.
bool shows_result(TerminalRun& run, const std::string& message, int timeout_ms = 10000);
// Whether text is the message of one of the ResultCodes.
bool is_result_message(const std::string& text);
// Text with its trailing blanks removed.
std::string trimmed(const std::string& text);

// Everything a cell shows: its characters, width, attributes and colours.
struct CellLook {
  uint32_t chars[6];
  int width;
  unsigned bold, underline, italic, blink, reverse, strike, font;
  int fg, bg;  // palette index, or -1 (default / not indexed)
  bool operator==(const CellLook&) const = default;
};
CellLook cell_look(const TerminalRun& run, int column, int row);
std::vector<std::vector<CellLook>> screen_look(const TerminalRun& run);
// The code point a byte's glyph has.
uint32_t glyph_code_point(uint8_t byte);

// ---- The raw output -------------------------------------------------------------------
// The first character of output that is a C0 or C1 control, or broken UTF-8,
// outside the program's own escape sequences (cursor moves, colours, cursor
// shape and visibility, screen, keypad and keyboard modes, the repaint's
// clear), described with its offset; "" when there is none.
std::string foreign_control(const std::string& output);
// How often output, replayed in a fresh terminal, sets the window title or icon name.
int title_changes(const std::string& output);

// The last bytes kpap writes on every way out, and the state they leave.
extern const std::string RESTORED;
void expect_terminal_restored(TerminalRun& run);

// ---- A pager of the test's own -----------------------------------------------------
// The simulated pager on a pseudo-terminal, answered from a thread of the test:
// the test also holds the line's far end and can pour bytes onto it.
struct LinePager : PtyLine {
  SimPager pager;
  std::atomic<bool> stop{false};
  std::thread thread;

  LinePager() = default;
  LinePager(const LinePager&) = delete;
  LinePager& operator=(const LinePager&) = delete;
  ~LinePager();
};
bool line_start(LinePager& line, bool service_mode, const Bytes& memory);
// Writes count pseudo-random bytes from seed towards the program, as fast as
// the line takes them, for at most timeout_ms; the bytes the line took.
size_t line_flood(LinePager& line, size_t count, uint32_t seed, int timeout_ms);

// ---- The process ------------------------------------------------------------------------
int open_files(pid_t pid);
// Its resident anonymous memory (heap, stacks, a sanitizer's shadow): what a
// leak grows. The pages of its code and libraries are left out.
long anonymous_kib(pid_t pid);
