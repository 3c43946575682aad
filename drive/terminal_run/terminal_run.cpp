/*
 * Runs a program on a pseudo-terminal and keeps what it draws in a libvterm emulator, so that
 * tests can ask for text, colours and cursor. run_start must come first; after it, output moves
 * only when a run_read, run_pump, run_settle, run_wait or run_send call reads the master and
 * passes it to run_feed, which keeps the raw bytes and updates the screen. The query functions
 * look at that screen without reading anything new. Columns and rows count from 1. The replay
 * functions draw bytes on an emulator of their own, with no program behind it.
 */
#include "drive/terminal_run/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>

#include "platform/cp437.h"
#include "drive/terminal_run/child.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;

// ANSI colour index -> PC colour number; the two orders are each other's inverse.
constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The monotonic clock does not jump when the time of day is set, and it is the same for all
// processes, so the child's stamp can be compared with times taken in the parent.
int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t now_ms() { return now_ns() / 1000000; }

// libvterm calls this while it takes in bytes; user is the run given to new_emulator, and 1 says
// the property was handled.
int set_property(VTermProp prop, VTermValue* value, void* user) {
  auto* run = static_cast<TerminalRun*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) run->cursor_visible = value->boolean;
  if (prop == VTERM_PROP_CURSORSHAPE) run->cursor_shape = value->number;
  if (prop == VTERM_PROP_ALTSCREEN) run->alternate_screen = value->boolean;
  return 1;
}

// Replies the emulator makes (to status queries) go back to the program, as a terminal's would.
void answer_program(const char* bytes, size_t count, void* user) {
  auto* run = static_cast<TerminalRun*>(user);
  // Answers can arise while run_start feeds the shell's screen, before forkpty has set master; a
  // negative master drops them.
  if (run->emulator_answers && run->master >= 0 && write(run->master, bytes, count) < 0) {
    // The program is gone; nobody waits for the answer.
  }
}

// The caller frees the result with vterm_free, which takes the screen with it.
VTerm* new_emulator(VTermScreen** screen, void* user, VTermScreenCallbacks* callbacks, int columns = COLUMNS,
                    int rows = ROWS) {
  VTerm* vt = vterm_new(rows, columns);
  vterm_set_utf8(vt, 1);
  *screen = vterm_obtain_screen(vt);
  // Without this libvterm would not keep a separate alternate screen.
  vterm_screen_enable_altscreen(*screen, 1);
  if (callbacks) vterm_screen_set_callbacks(*screen, callbacks, user);
  // The callbacks are set before the reset so that the starting properties it reports reach them.
  vterm_screen_reset(*screen, 1);
  return vt;
}

uint8_t cell_byte(VTermScreen* screen, int column, int row) {
  VTermScreenCell cell;
  // libvterm counts rows and columns from 0.
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] == 0) return ' ';  // never written
  int b = cp437_from_unicode(cell.chars[0]);
  // A character outside code page 437 reads as '?', just like a real question mark.
  return b < 0 ? '?' : static_cast<uint8_t>(b);
}

std::string screen_row(VTermScreen* screen, int row) {
  std::string s;
  for (int column = 1; column <= COLUMNS; ++column) s += static_cast<char>(cell_byte(screen, column, row));
  return s;
}

// The PC's colours as RGB, the oracle for terminals that take 256 or direct colours.
constexpr int pc_rgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The PC colour an RGB value stands for: the one it is, or nearest to it
// (a 256-colour entry only comes near). -1 when none is near enough.
int pc_colour_of_rgb(int r, int g, int b) {
  // The start value is one more than the largest distance allowed, 1875, as the test below is
  // strict. (95, 95, 95) is 300 from dark grey and gives 8; (128, 128, 128) is over 5000 from its
  // nearest and gives -1. On a tie the lower number stays.
  int best = -1, best_distance = 3 * 25 * 25 + 1;  // a palette entry lies within 25 of each channel
  for (int c = 0; c < 16; ++c) {
    int d = (r - pc_rgb[c][0]) * (r - pc_rgb[c][0]) + (g - pc_rgb[c][1]) * (g - pc_rgb[c][1]) +
            (b - pc_rgb[c][2]) * (b - pc_rgb[c][2]);
    if (d < best_distance) best = c, best_distance = d;
  }
  return best;
}

// xterm's 256-colour palette beyond the first 16: a 6x6x6 cube, then 24 greys.
int pc_colour_of_index(int index) {
  if (index >= 232) {
    // Index 240 gives 88, near enough to 85 for dark grey, 8.
    int grey = 8 + 10 * (index - 232);
    return pc_colour_of_rgb(grey, grey, grey);
  }
  const int level[6] = {0, 95, 135, 175, 215, 255};
  // The cube counts blue fastest, then green, then red: index 130 is i = 114, levels 3, 1, 0, so
  // (175, 95, 0), which is brown, 6.
  int i = index - 16;
  return pc_colour_of_rgb(level[i / 36], level[i / 6 % 6], level[i % 6]);
}

// A cell's colour as a PC colour 0-15; -1 for the terminal's default colours
// or one of its first 16 that the PC does not use there (bright backgrounds).
int pc_colour(const VTermColor& colour, bool foreground) {
  if (VTERM_COLOR_IS_RGB(&colour)) return pc_colour_of_rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return -1;
  int index = colour.indexed.idx;
  if (index >= 16) return pc_colour_of_index(index);
  if (!foreground && index > 7) return -1;
  // The low three bits change order and bit 3, the brightness, stays: ANSI 1 (red) gives 4, ANSI 9
  // gives 12.
  return ansi_to_pc[index & 7] | (index & 8);
}

// Built like a PC attribute byte, background above foreground: light grey on blue is 1 << 4 | 7 =
// 0x17. A bright background found through RGB is refused too, so a valid result lies in 0-127.
int cell_attr(VTermScreen* screen, int column, int row) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  int fg = pc_colour(cell.fg, true);
  int bg = pc_colour(cell.bg, false);
  if (fg < 0 || bg < 0 || bg > 7) return -1;
  return bg << 4 | fg;
}

// Does not block. Once the child is reaped its pid may belong to another process, so exited keeps
// it from being waited for again.
void check_exit(TerminalRun& run) {
  if (!run.exited && run.pid > 0 && waitpid(run.pid, &run.status, WNOHANG) == run.pid) run.exited = true;
}

// Reads everything waiting on the master into got; false once the terminal has closed.
bool read_available(TerminalRun& run, std::string& got) {
  char buf[8192];
  for (;;) {
    ssize_t n = read(run.master, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means drained but open. An end of file or another error, such as the EIO Linux gives
    // once the program's side is closed, means the end. This needs the master non-blocking, as
    // run_start sets it.
    return n < 0 && errno == EAGAIN;
  }
}

bool read_and_feed(TerminalRun& run) {
  std::string got;
  bool open = read_available(run, got);
  // Fed even when the terminal has closed, since the last bytes can arrive in the same read as the
  // end.
  run_feed(run, got);
  return open;
}

}  // namespace

// The child is killed and reaped before its directory is removed, so it can't write there any
// more; a child already reaped is not signalled.
TerminalRun::~TerminalRun() {
  if (pid > 0 && !exited) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  if (vt) vterm_free(vt);
  if (!temp_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir, ignored);
  }
}

// On false the caller just drops the run: whatever was made by then is in run, and the destructor
// clears it.
bool run_start(TerminalRun& run, const std::string& binary, const std::vector<std::string>& args, const Environment& env,
               const std::string& shell_screen) {
  // mkdtemp writes the final name over the Xs, so this must be a writable array.
  char dir[] = "/tmp/kpap-e2e-XXXXXX";
  if (!mkdtemp(dir)) return false;
  run.temp_dir = dir;

  // libvterm keeps the pointer, so the table must outlive this call. All runs share it; the user
  // pointer tells them apart.
  static VTermScreenCallbacks callbacks{};
  callbacks.settermprop = set_property;
  run.vt = new_emulator(&run.screen, &run, &callbacks, run.start_columns, run.start_rows);
  vterm_output_set_callback(run.vt, answer_program, &run);
  // Goes straight to the emulator, not through run_feed, so run.output holds only what the program
  // wrote.
  vterm_input_write(run.vt, shell_screen.data(), shell_screen.size());

  // The child reports the moment it calls exec through a pipe that exec closes.
  int stamp[2];
  if (pipe2(stamp, O_CLOEXEC) != 0) return false;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(run.start_columns);
  size.ws_row = static_cast<unsigned short>(run.start_rows);
  run.pid = forkpty(&run.master, nullptr, nullptr, &size);
  if (run.pid < 0) {
    close(stamp[0]);
    close(stamp[1]);
    return false;
  }
  if (run.pid == 0) {
    // In the child. Status 126 means the setup failed, 127 (from exec_program) that the program
    // could not be run.
    if (chdir(run.temp_dir.c_str()) != 0) _exit(126);
    set_program_environment(run.temp_dir + "/COM1", run.temp_dir + "/COM2", env);
    int64_t t = now_ns();
    if (write(stamp[1], &t, sizeof t) != sizeof t) _exit(126);
    exec_program(binary, args);
  }
  // The parent's copy of the write end must go first, or the read would wait forever for a child
  // that died before its stamp.
  close(stamp[1]);
  // True means that the child got as far as exec, not that exec worked: a missing binary shows
  // later as status 127.
  bool stamped = read(stamp[0], &run.exec_ns, sizeof run.exec_ns) == sizeof run.exec_ns;
  close(stamp[0]);
  // read_available reads until EAGAIN and would hang on a blocking master.
  fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);
  return stamped;
}

void run_feed(TerminalRun& run, const std::string& bytes) {
  run.output += bytes;
  vterm_input_write(run.vt, bytes.data(), bytes.size());
}

// An empty result can mean either no output in time or a closed terminal.
std::string run_read(TerminalRun& run, int timeout_ms) {
  std::string got;
  pollfd p{run.master, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) > 0) read_available(run, got);
  run_feed(run, got);
  return got;
}

void run_pump(TerminalRun& run, int timeout_ms) {
  run_read(run, timeout_ms);
  check_exit(run);
}

// quiet_ms is the length of the silence that ends the wait, not a limit on the whole of it.
std::string run_settle(TerminalRun& run, int quiet_ms) {
  std::string all;
  for (std::string got = run_read(run, quiet_ms); !got.empty(); got = run_read(run, quiet_ms)) all += got;
  return all;
}

bool run_wait(TerminalRun& run, const std::function<bool()>& condition, int timeout_ms) {
  int64_t until = now_ms() + timeout_ms;
  for (;;) {
    // Tested before the clock, so a condition that already holds succeeds even with a timeout of
    // 0.
    if (condition()) return true;
    int64_t left = until - now_ms();
    if (left <= 0) return false;
    if (run.exited) {  // nothing more will come once the rest is read
      run_pump(run, 0);
      return condition();
    }
    // Short slices let the exit of a silent program be noticed within about 20 ms.
    run_pump(run, static_cast<int>(left < 20 ? left : 20));
  }
}

// Each cell reads as one code page 437 byte, so text must be in that code page and its size is its
// width in columns.
bool run_wait_text(TerminalRun& run, int column, int row, const std::string& text, int timeout_ms) {
  return run_wait(run, [&] { return run_text(run, column, row, static_cast<int>(text.size())) == text; }, timeout_ms);
}

bool run_wait_rows(TerminalRun& run, int first, int last, const std::string& text, int timeout_ms) {
  return run_wait(run, [&] { return run_rows_text(run, first, last).find(text) != std::string::npos; }, timeout_ms);
}

bool run_wait_exit(TerminalRun& run, int timeout_ms) {
  int64_t until = now_ms() + timeout_ms;
  while (!run.exited && now_ms() < until) run_pump(run, 20);
  if (!run.exited) return false;
  // The rest of the output is still in the terminal until it reports its end.
  for (int64_t drain_until = now_ms() + 1000; now_ms() < drain_until;) {
    pollfd p{run.master, POLLIN, 0};
    // Ends when the terminal reports its end, or after the one second above if another process
    // still holds it open.
    if (poll(&p, 1, 20) > 0 && !read_and_feed(run)) break;
  }
  return true;
}

void run_resize(TerminalRun& run, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // The emulator is resized first, so that what the program redraws on the size signal from the
  // ioctl meets the new size.
  vterm_set_size(run.vt, rows, columns);
  ioctl(run.master, TIOCSWINSZ, &size);
}

std::string run_row(const TerminalRun& run, int row) { return screen_row(run.screen, row); }

// Cut off at column 80, so the result can be shorter than length.
std::string run_text(const TerminalRun& run, int column, int row, int length) {
  std::string s;
  for (int c = column; c < column + length && c <= COLUMNS; ++c) s += static_cast<char>(cell_byte(run.screen, c, row));
  return s;
}

bool run_rows_blank(const TerminalRun& run, int first, int last) {
  for (int row = first; row <= last; ++row)
    if (run_row(run, row).find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

std::string run_rows_text(const TerminalRun& run, int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) {
    std::string line = run_row(run, row);
    // On a blank row npos + 1 wraps to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    line.erase(0, line.find_first_not_of(' '));
    if (!line.empty()) text += (text.empty() ? "" : " / ") + line;
  }
  return text;
}

int run_attr(const TerminalRun& run, int column, int row) { return cell_attr(run.screen, column, row); }

int run_cursor_column(const TerminalRun& run) {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(run.vt), &p);
  return p.col + 1;
}

int run_cursor_row(const TerminalRun& run) {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(run.vt), &p);
  return p.row + 1;
}

// Counts from the start of the run; to catch a new beep, compare with an earlier count.
int run_beeps(const TerminalRun& run) { return static_cast<int>(std::count(run.output.begin(), run.output.end(), '\a')); }

bool kpap_ready(TerminalRun& run, const std::string& binary, const Environment& env) {
  if (!run_start(run, binary, {}, env)) return false;
  if (!run_wait_text(run, 27, 18, "Press any key to continue...")) return false;
  run_send(run, " ");
  // Title, bottom line and cursor must all be in place, so the caller's first key does not meet a
  // half-drawn screen.
  return run_wait(run, [&] {
    return run_text(run, 32, 2, 18) == "Pager Settings (1)" && run_text(run, 67, 25, 8) == "COM port" &&
           run.cursor_visible && run_cursor_column(run) == 54 && run_cursor_row(run) == 4;
  });
}

void run_send(TerminalRun& run, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(run.master, p, left);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // The terminal's input is full. Reading the output meanwhile frees a program that is itself
      // stuck writing, so that it can take its input again.
      run_pump(run, 5);
      continue;
    }
    // Any other failure drops the rest without a report; a caller sees it only by what the program
    // does.
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Uses 80 by 25 whatever size the run had, and element 0 is row 1.
std::vector<std::string> replay_rows(const std::string& bytes) {
  VTermScreen* screen;
  VTerm* vt = new_emulator(&screen, nullptr, nullptr);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::vector<std::string> rows;
  for (int row = 1; row <= ROWS; ++row) rows.push_back(screen_row(screen, row));
  vterm_free(vt);
  return rows;
}

// Element [row - 1][column - 1] is what run_attr would give for that cell, -1 included.
std::vector<std::vector<int>> replay_attributes(const std::string& bytes) {
  VTermScreen* screen;
  VTerm* vt = new_emulator(&screen, nullptr, nullptr);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::vector<std::vector<int>> rows;
  for (int row = 1; row <= ROWS; ++row) {
    rows.emplace_back();
    for (int column = 1; column <= COLUMNS; ++column) rows.back().push_back(cell_attr(screen, column, row));
  }
  vterm_free(vt);
  return rows;
}
