#include "tests/e2e/harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/cp437.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;
constexpr const char* TERM_NAME = "xterm-256color";
constexpr const char* LOCALE = "C.UTF-8";

// ANSI colour index -> PC colour number; the two orders are each other's inverse.
constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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
  if (run->master >= 0 && write(run->master, bytes, count) < 0) {
    // The program is gone; nobody waits for the answer.
  }
}

VTerm* new_emulator(VTermScreen** screen, void* user, VTermScreenCallbacks* callbacks) {
  VTerm* vt = vterm_new(ROWS, COLUMNS);
  vterm_set_utf8(vt, 1);
  *screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(*screen, 1);
  if (callbacks) vterm_screen_set_callbacks(*screen, callbacks, user);
  vterm_screen_reset(*screen, 1);
  return vt;
}

uint8_t cell_byte(VTermScreen* screen, int column, int row) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] == 0) return ' ';  // never written
  int b = cp437_from_unicode(cell.chars[0]);
  return b < 0 ? '?' : static_cast<uint8_t>(b);
}

std::string screen_row(VTermScreen* screen, int row) {
  std::string s;
  for (int column = 1; column <= COLUMNS; ++column) s += static_cast<char>(cell_byte(screen, column, row));
  return s;
}

void set_environment(const std::string& com1, const std::string& com2, const Environment& env) {
  setenv("TERM", TERM_NAME, 1);
  setenv("LC_ALL", LOCALE, 1);  // the glyphs checked are UTF-8's, whatever the machine's locale
  setenv("KPAP_COM1", com1.c_str(), 1);
  setenv("KPAP_COM2", com2.c_str(), 1);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
}

[[noreturn]] void exec_program(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

void check_exit(TerminalRun& run) {
  if (!run.exited && run.pid > 0 && waitpid(run.pid, &run.status, WNOHANG) == run.pid) run.exited = true;
}

// Reads everything waiting on the master; false once the terminal has closed.
bool read_available(TerminalRun& run) {
  char buf[8192];
  for (;;) {
    ssize_t n = read(run.master, buf, sizeof buf);
    if (n > 0) {
      run.output.append(buf, static_cast<size_t>(n));
      vterm_input_write(run.vt, buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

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

bool run_start(TerminalRun& run, const std::string& binary, const std::vector<std::string>& args, const Environment& env,
               const std::string& shell_screen) {
  char dir[] = "/tmp/kpap-e2e-XXXXXX";
  if (!mkdtemp(dir)) return false;
  run.temp_dir = dir;

  static VTermScreenCallbacks callbacks{};
  callbacks.settermprop = set_property;
  run.vt = new_emulator(&run.screen, &run, &callbacks);
  vterm_output_set_callback(run.vt, answer_program, &run);
  vterm_input_write(run.vt, shell_screen.data(), shell_screen.size());

  winsize size{};
  size.ws_col = COLUMNS;
  size.ws_row = ROWS;
  run.pid = forkpty(&run.master, nullptr, nullptr, &size);
  if (run.pid < 0) return false;
  if (run.pid == 0) {
    if (chdir(run.temp_dir.c_str()) != 0) _exit(126);
    set_environment(run.temp_dir + "/COM1", run.temp_dir + "/COM2", env);
    exec_program(binary, args);
  }
  fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);
  return true;
}

void run_pump(TerminalRun& run, int timeout_ms) {
  pollfd p{run.master, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) > 0) read_available(run);
  check_exit(run);
}

bool run_wait(TerminalRun& run, const std::function<bool()>& condition, int timeout_ms) {
  int64_t until = now_ms() + timeout_ms;
  for (;;) {
    if (condition()) return true;
    int64_t left = until - now_ms();
    if (left <= 0) return false;
    if (run.exited) {  // nothing more will come once the rest is read
      run_pump(run, 0);
      return condition();
    }
    run_pump(run, static_cast<int>(left < 20 ? left : 20));
  }
}

bool run_wait_text(TerminalRun& run, int column, int row, const std::string& text, int timeout_ms) {
  return run_wait(run, [&] { return run_text(run, column, row, static_cast<int>(text.size())) == text; }, timeout_ms);
}

bool run_wait_exit(TerminalRun& run, int timeout_ms) {
  int64_t until = now_ms() + timeout_ms;
  while (!run.exited && now_ms() < until) run_pump(run, 20);
  if (!run.exited) return false;
  // The rest of the output is still in the terminal until it reports its end.
  for (int64_t drain_until = now_ms() + 1000; now_ms() < drain_until;) {
    pollfd p{run.master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && !read_available(run)) break;
  }
  return true;
}

void run_resize(TerminalRun& run, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  vterm_set_size(run.vt, rows, columns);
  ioctl(run.master, TIOCSWINSZ, &size);
}

bool kpap_start(TerminalRun& run, const Environment& env) {
  if (!run_start(run, KPAP_BINARY, {}, env)) return false;
  if (!run_wait_text(run, 27, 18, "Press any key to continue...")) return false;
  run_send(run, " ");
  return run_wait(run, [&] {
    return run_text(run, 32, 2, 18) == "Pager Settings (1)" && run_text(run, 67, 25, 8) == "COM port" &&
           run.cursor_visible && run_cursor_column(run) == 54 && run_cursor_row(run) == 4;
  });
}

bool kpap_step_choice(TerminalRun& run, int row, const std::string& text) {
  run_send(run, " ");
  std::string value = text + std::string(18 - text.size(), ' ');
  return run_wait(run, [&] {
    return run_text(run, 55, row, 18) == value && run_cursor_column(run) == 54 && run_cursor_row(run) == row;
  });
}

int run_beeps(const TerminalRun& run) { return static_cast<int>(std::count(run.output.begin(), run.output.end(), '\a')); }

std::string run_row(const TerminalRun& run, int row) { return screen_row(run.screen, row); }

std::string run_text(const TerminalRun& run, int column, int row, int length) {
  std::string s;
  for (int c = column; c < column + length && c <= COLUMNS; ++c) s += static_cast<char>(cell_byte(run.screen, c, row));
  return s;
}

namespace {

int cell_attr(VTermScreen* screen, int column, int row) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
  int fg = cell.fg.indexed.idx;
  int bg = cell.bg.indexed.idx;
  if (fg > 15 || bg > 7) return -1;
  return (ansi_to_pc[bg] << 4) | ansi_to_pc[fg & 7] | (fg & 8);
}

}  // namespace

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

namespace {

constexpr KeyCode pad_digits[10] = {KEY_PAD_0, KEY_PAD_1, KEY_PAD_2, KEY_PAD_3, KEY_PAD_4,
                                    KEY_PAD_5, KEY_PAD_6, KEY_PAD_7, KEY_PAD_8, KEY_PAD_9};

int pad_digit(KeyCode key) {
  for (int d = 0; d < 10; ++d)
    if (pad_digits[d] == key) return d;
  return -1;
}

}  // namespace

std::string xterm_key(KeyCode key) {
  switch (key) {
    case KEY_ESC: return "\x1b";
    case KEY_ENTER: return "\r";
    case KEY_BACKSPACE: return "\x7f";
    case KEY_TAB: return "\t";
    case 0x0F00: return "\x1b[Z";
    case KEY_F1: return "\x1bOP";
    case KEY_F2: return "\x1bOQ";
    case KEY_F3: return "\x1bOR";
    case KEY_F4: return "\x1bOS";
    case KEY_F5: return "\x1b[15~";
    case KEY_F6: return "\x1b[17~";
    case KEY_F7: return "\x1b[18~";
    case KEY_F8: return "\x1b[19~";
    case KEY_F9: return "\x1b[20~";
    case KEY_F10: return "\x1b[21~";
    case KEY_F11: return "\x1b[23~";
    case KEY_F12: return "\x1b[24~";
    case KEY_UP: return "\x1b[A";
    case KEY_DOWN: return "\x1b[B";
    case KEY_RIGHT: return "\x1b[C";
    case KEY_LEFT: return "\x1b[D";
    case KEY_HOME: return "\x1b[H";
    case KEY_END: return "\x1b[F";
    case KEY_INS: return "\x1b[2~";
    case KEY_DEL: return "\x1b[3~";
    case KEY_PGUP: return "\x1b[5~";
    case KEY_PGDN: return "\x1b[6~";
    case KEY_PAD_POINT: return "\x1bOn";
    case 0x4E2B: return "\x1bOk";  // keypad +
    case 0x4A2D: return "\x1bOm";  // keypad -
    case 0x372A: return "\x1bOj";  // keypad *
    default: break;
  }
  if (int d = pad_digit(key); d >= 0) return std::string("\x1bO") + static_cast<char>('p' + d);
  uint8_t c = key_char(key);
  if (c >= 1 && c <= 26) return std::string(1, static_cast<char>(c));  // Ctrl-letter
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  if (key_scan(key) == 0 && c >= 0x80) return cp437_utf8(c);
  return "";
}

std::string kitty_key(KeyCode key) {
  auto csi_u = [](int code, int modifiers = 1) {
    return "\x1b[" + std::to_string(code) + (modifiers > 1 ? ";" + std::to_string(modifiers) : "") + "u";
  };
  switch (key) {
    case KEY_ESC: return csi_u(27);
    case KEY_ENTER: return csi_u(13);
    case KEY_TAB: return csi_u(9);
    case KEY_BACKSPACE: return csi_u(127);
    case KEY_PAD_POINT: return csi_u(57409);
    default: break;
  }
  if (int d = pad_digit(key); d >= 0) return csi_u(57399 + d);
  uint8_t c = key_char(key);
  if (c >= 1 && c <= 26) return csi_u('a' + c - 1, 5);  // Ctrl-letter
  return xterm_key(key);
}

void run_send(TerminalRun& run, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(run.master, p, left);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      run_pump(run, 5);
      continue;
    }
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void run_key(TerminalRun& run, KeyCode key) { run_send(run, xterm_key(key)); }

void run_type(TerminalRun& run, const std::string& text) { run_send(run, text); }

std::vector<std::string> replay_rows(const std::string& bytes) {
  VTermScreen* screen;
  VTerm* vt = new_emulator(&screen, nullptr, nullptr);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::vector<std::string> rows;
  for (int row = 1; row <= ROWS; ++row) rows.push_back(screen_row(screen, row));
  vterm_free(vt);
  return rows;
}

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

PagerSim::~PagerSim() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool sim_start(PagerSim& sim, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return false;
  sim.pid = fork();
  if (sim.pid < 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  if (sim.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    exec_program(KPAP_SIM_BINARY, args);
  }
  close(out[1]);
  // The first line is the path; a simulator that fails says why on standard error.
  pollfd p{out[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') sim.path += c;
  close(out[0]);
  return !sim.path.empty();
}

int sim_stop(PagerSim& sim) {
  int status = -1;
  if (sim.pid > 0) {
    kill(sim.pid, SIGTERM);
    waitpid(sim.pid, &status, 0);
    sim.pid = -1;
  }
  return status;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  uint8_t buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  close(fd);
  return bytes;
}

PlainRun run_plain(const std::string& binary, const std::vector<std::string>& args, const std::string& stdin_path,
                   const Environment& env) {
  PlainRun result;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int in = open(stdin_path.c_str(), O_RDWR | O_NOCTTY);
    if (in < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    set_environment("/nonexistent/kpap-e2e/COM1", "/nonexistent/kpap-e2e/COM2", env);
    exec_program(binary, args);
  }
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  for (int open_pipes = 2; open_pipes > 0;) {
    if (poll(fds, 2, 5000) <= 0) {
      kill(pid, SIGKILL);  // hung: end it rather than the whole test run
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  waitpid(pid, &result.status, 0);
  return result;
}
