/*
 * Runs a program on a pseudo-terminal and mirrors its output into an emulated screen that the
 * bench can query. run_start creates the directory, emulator and child; run_read and run_feed pass
 * output to the emulator, and the text functions look only at that screen. The screen therefore
 * changes only when something reads or feeds, which is why the wait functions keep reading between
 * checks. Callers count columns and rows from 1, libvterm from 0.
 */
#include "bench/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "bench/clock.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;

int64_t now_ms() { return now_ns() / 1000000; }

// Checks every 2 ms without blocking. A true result means the child has been reaped, so its pid
// must not be signalled or waited for again.
bool wait_exit(pid_t pid, int timeout_ms) {
  for (int64_t until = now_ms() + timeout_ms; now_ms() < until;) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    usleep(2000);
  }
  return false;
}

}  // namespace

// The child is stopped first, so it is no longer using the terminal or the directory when they go.
TerminalRun::~TerminalRun() {
  run_stop(*this);
  if (master >= 0) close(master);
  if (vt) vterm_free(vt);
  if (!dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

bool run_start(TerminalRun& run, const std::string& binary, const std::string& com1) {
  char dir[] = "/tmp/kpap-bench-XXXXXX";
  if (!mkdtemp(dir)) return false;
  // Stored at once, so the destructor removes the directory even if a later step fails.
  run.dir = dir;
  run.vt = vterm_new(ROWS, COLUMNS);
  vterm_set_utf8(run.vt, 1);
  run.screen = vterm_obtain_screen(run.vt);
  vterm_screen_enable_altscreen(run.screen, 1);
  vterm_screen_reset(run.screen, 1);

  // The child reports the moment it calls exec through a pipe that exec closes.
  int stamp[2];
  if (pipe2(stamp, O_CLOEXEC) != 0) return false;
  std::string port1 = com1.empty() ? run.dir + "/COM1" : com1;
  std::string port2 = run.dir + "/COM2";
  winsize size{};
  size.ws_col = COLUMNS;
  size.ws_row = ROWS;
  run.pid = forkpty(&run.master, nullptr, nullptr, &size);
  if (run.pid < 0) return false;
  if (run.pid == 0) {
    // The child leaves through _exit on failure, so the parent's buffered output and exit handlers
    // do not run a second time.
    if (chdir(run.dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("KPAP_COM1", port1.c_str(), 1);
    setenv("KPAP_COM2", port2.c_str(), 1);
    int64_t t = now_ns();
    if (write(stamp[1], &t, sizeof t) != sizeof t) _exit(126);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, the read below returns 0 instead of blocking when the
  // child dies before writing its stamp.
  close(stamp[1]);
  bool stamped = read(stamp[0], &run.exec_ns, sizeof run.exec_ns) == sizeof run.exec_ns;
  close(stamp[0]);
  // run_read relies on this: it reads until nothing is left, and a blocking read would hang there.
  fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);
  return stamped;
}

void run_feed(TerminalRun& run, const std::string& bytes) {
  run.output_bytes += static_cast<int64_t>(bytes.size());
  vterm_input_write(run.vt, bytes.data(), bytes.size());
}

// Only the first wait is bounded by timeout_ms; after that it takes whatever is ready. An empty
// result means silence, a failed poll or a closed terminal alike.
std::string run_read(TerminalRun& run, int timeout_ms) {
  std::string got;
  pollfd p{run.master, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return got;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(run.master, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  run_feed(run, got);
  return got;
}

// The quiet period starts afresh after each read, so a program that never pauses keeps this from
// returning.
std::string run_settle(TerminalRun& run, int quiet_ms) {
  std::string all;
  for (std::string got = run_read(run, quiet_ms); !got.empty(); got = run_read(run, quiet_ms)) all += got;
  return all;
}

std::string run_text(const TerminalRun& run, int column, int row, int length) {
  std::string text;
  // Stops at the right edge: column 75 with length 10 gives the six characters of columns 75 to
  // 80.
  for (int c = column; c < column + length && c <= COLUMNS; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(run.screen, VTermPos{row - 1, c - 1}, &cell);
    uint32_t ch = cell.chars[0];
    text += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return text;
}

bool run_rows_blank(const TerminalRun& run, int first, int last) {
  for (int row = first; row <= last; ++row)
    if (run_text(run, 1, row, COLUMNS).find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

std::string run_rows_text(const TerminalRun& run, int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) {
    std::string line = run_text(run, 1, row, COLUMNS);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    line.erase(0, line.find_first_not_of(' '));
    if (!line.empty()) text += (text.empty() ? "" : " / ") + line;
  }
  return text;
}

// The screen is checked before the clock, so text already there succeeds even with a timeout of 0.
bool run_wait_rows(TerminalRun& run, int first, int last, const char* text, int timeout_ms) {
  for (int64_t until = now_ms() + timeout_ms;;) {
    if (run_rows_text(run, first, last).find(text) != std::string::npos) return true;
    int64_t left = until - now_ms();
    if (left <= 0) return false;
    run_read(run, static_cast<int>(left < 20 ? left : 20));
  }
}

// The text must start exactly at column and row. One that would run past column 80 never matches,
// as run_text returns it shortened.
bool run_wait_text(TerminalRun& run, int column, int row, const char* text, int timeout_ms) {
  const std::string wanted = text;
  for (int64_t until = now_ms() + timeout_ms;;) {
    if (run_text(run, column, row, static_cast<int>(wanted.size())) == wanted) return true;
    int64_t left = until - now_ms();
    if (left <= 0) return false;
    run_read(run, static_cast<int>(left < 20 ? left : 20));
  }
}

// A partial write goes on from where it ended, and a full terminal buffer is retried at once; any
// other error drops the rest silently.
void run_send(TerminalRun& run, const char* bytes) {
  for (const char* p = bytes; *p;) {
    ssize_t n = write(run.master, p, std::char_traits<char>::length(p));
    if (n > 0) {
      p += n;
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

void run_cursor(const TerminalRun& run, int& column, int& row) {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(run.vt), &p);
  column = p.col + 1;
  row = p.row + 1;
}

bool kpap_ready(TerminalRun& run, const std::string& binary, const std::string& com1) {
  if (!run_start(run, binary, com1)) return false;
  if (!run_wait_text(run, 27, 18, "Press any key to continue...")) return false;
  run_send(run, " ");
  if (!run_wait_text(run, 32, 2, "Pager Settings (1)") || !run_wait_text(run, 67, 25, "COM port")) return false;
  // Takes in the rest of the start-up drawing, so that it is not counted with the output of what
  // the caller does next.
  run_settle(run);
  return true;
}

void run_stop(TerminalRun& run) {
  if (run.pid <= 0) return;
  kill(run.pid, SIGTERM);
  if (!wait_exit(run.pid, 2000)) {
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
  }
  // Makes a second call do nothing, so the destructor may follow an explicit run_stop.
  run.pid = -1;
}
