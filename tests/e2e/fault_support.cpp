/*
 * Sets up a pager line and memory images for the end-to-end tests, reads the emulated screen of a
 * TerminalRun, and judges the raw bytes the program wrote. line_start copies a memory image into a
 * LinePager and gives it to a thread running serve, while the test may pour bytes into the same
 * master with line_flood. foreign_control walks the output, leaving an ESC to own_sequence and
 * bytes from 0x80 up to decode_utf8, so a sequence the program newly writes must be added to
 * own_sequence. expect_terminal_restored reports to GoogleTest itself; the other checks return
 * their finding.
 */
#include "tests/e2e/fault_support.h"

#include "service_log/csv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <random>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/cp437.h"
#include "sim/paced_line.h"
#include "tests/support/terminal_given_back.h"

namespace {

// Monotonic, so a change of the wall clock cannot stretch or cut the deadline in line_flood.
int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// is_result_message compares whole strings, so each entry must match the screen to the letter,
// including the blank before some exclamation marks; callers trim the row first.
const char* const result_messages[] = {
    "The pager replies 'OK'. No error found.",
    "Time out on receiving SYN word!",
    "Ctrl-B pressed, function terminated !",
    "Error in receiving SYN word!",
    "Time out on receiving data!",
    "The pager is not in service mode. Please put it into service mode and retry!",
    "The pager failed to enter test mode!",
    "Error in receiving ACK/NAK!",
    "Function test failed!",
    "Error in receiving ETB!",
    "Time out on receiving ETB!",
    "Error in reading options!",
    "Time out on receiving NAK, lost communication from device!",
    "Error in receiving NAK!",
    "Time out of receiving ACK!",
    "8031 cannot receive data from PC!",
    "Time out on receiving ACK / NAK!",
    "Error in writing options!",
    "Data verification error!",
    "Frame values of all addresses must be the same!",
    "Error in serial communication!",
};

// ---- The program's own escape sequences ----

bool all_of(const std::string& s, const char* allowed) {
  // True for an empty string too, which is how ESC [ H and ESC [ m without parameters pass.
  return s.find_first_not_of(allowed) == std::string::npos;
}

// The length of the escape sequence the program writes at out[at], or 0 when
// what stands there is none of them.
size_t own_sequence(const std::string& out, size_t at) {
  if (at + 1 >= out.size()) return 0;
  char kind = out[at + 1];
  if (kind == '=' || kind == '>') return 2;  // keypad modes
  // The cursor's colour and style asked, the colour set and given back.
  for (const char* own : {"\x1b]12;?\x1b\\", "\x1bP$q q\x1b\\", "\x1b[c", "\x1b]12;#AAAAAA\x1b\\", "\x1b]112\x1b\\"}) {
    // Whole strings are compared before the test for '[' below, which would refuse those that
    // begin with ESC ] or ESC P; ESC [ c would fail in the switch.
    size_t n = std::strlen(own);
    if (out.compare(at, n, own) == 0) return n;
  }
  if (kind != '[') return 0;
  size_t i = at + 2;
  // A control sequence is parameter bytes (0x30-0x3F), then intermediates (0x20-0x2F), then one
  // final byte (0x40-0x7E). Each run may be empty.
  size_t params_from = i;
  while (i < out.size() && out[i] >= 0x30 && out[i] <= 0x3F) ++i;
  std::string params = out.substr(params_from, i - params_from);
  size_t intermediates_from = i;
  while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x2F) ++i;
  std::string intermediates = out.substr(intermediates_from, i - intermediates_from);
  // Output that ends inside a sequence, or has another byte where the final one belongs, is
  // refused.
  if (i >= out.size() || out[i] < 0x40 || out[i] > 0x7E) return 0;
  char final_byte = out[i];
  // Counts from the ESC: for ESC [ 2 J at offset 0, i stops at 3 and the length is 4.
  size_t length = i + 1 - at;
  bool plain = intermediates.empty();
  switch (final_byte) {
    case 'H':
    case 'm': return plain && all_of(params, "0123456789;") ? length : 0;
    case 'C': return plain && all_of(params, "0123456789") ? length : 0;
    case 'J':  // only the repaint's clear, right after its move home
      return plain && params == "2" && at >= 3 && out.compare(at - 3, 3, "\x1b[H") == 0 ? length : 0;
    case 'h':
    case 'l': return plain && (params == "?25" || params == "?1049") ? length : 0;
    case 'q': return intermediates == " " && params.size() == 1 && params[0] >= '0' && params[0] <= '6' ? length : 0;
    case 'u': return plain && (params == ">13" || params == "<") ? length : 0;
    default: return 0;
  }
}

// The code point of the UTF-8 character at out[at] and its length; length 0 when broken.
uint32_t decode_utf8(const std::string& out, size_t at, size_t* length) {
  // Unsigned, because a plain char may be negative from 0x80 up and would fail the range checks.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(out[i]); };
  uint8_t lead = byte(at);
  size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  *length = 0;
  if (n == 0 || at + n > out.size()) return 0;
  // Keeps the payload bits of the lead byte: for C3 A9, n is 2 and the mask 0x1F leaves 3, then 3
  // << 6 | 0x29 gives U+00E9.
  uint32_t cp = lead & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(at + k) & 0x3F);
  }
  // The smallest code point that needs n bytes. E0 80 80 decodes to 0, below 0x800, and is refused
  // as overlong; surrogates and values past U+10FFFF are refused as well.
  static constexpr uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < shortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *length = n;
  return cp;
}

std::string at_offset(const char* what, unsigned value, size_t offset) {
  char text[80];
  std::snprintf(text, sizeof text, "%s %02X at offset %zu", what, value, offset);
  return text;
}

// user is the counter in title_changes. Title and icon name arrive as separate properties, so
// output that sets both adds at least two.
int count_title(VTermProp prop, VTermValue*, void* user) {
  if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) ++*static_cast<int*>(user);
  return 1;
}

// ---- The pager of the test's own ----

// Answers at once, checking every 10 ms whether the test is over.
void serve(LinePager* line) {
  PacedLine paced(line->pager, line->master);
  while (!line->stop) {
    paced_wait(paced, line_now_ns() + 10000000);
    paced_receive(paced);
    paced_send(paced);
  }
}

}  // namespace

// mkdtemp replaces the X's in place, hence a writable array. If it fails, path stays empty and the
// destructor removes nothing.
TempDir::TempDir() {
  char name[] = "/tmp/kpap-faults-XXXXXX";
  if (mkdtemp(name)) path = name;
}

TempDir::~TempDir() {
  // The overload with an error code does not throw on a failed removal, which inside a destructor
  // would end the test program.
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

bool write_file(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write, and its result counts because buffered bytes may only
  // fail when they are flushed here.
  return std::fclose(f) == 0 && ok;
}

// A log holding just its header also gives an empty result, so the two cases look alike to the
// caller.
std::vector<std::vector<std::string>> service_log_lines(const std::string& path) {
  Bytes bytes = file_bytes(path);
  CsvTable table;
  std::string error;
  if (!csv_read(std::string(bytes.begin(), bytes.end()), table, error) || table.records.empty()) return {};
  table.records.erase(table.records.begin());
  return table.records;
}

// Returns a copy, so marked_memory can change its bytes freely. The static pager is shared between
// calls and must not be used from two threads at once.
Bytes delivered_memory() {
  static SimPager pager;
  sim_reset(pager, false);
  return Bytes(pager.memory, pager.memory + SIM_MEMORY_BYTES);
}

// MARKED_CAPCODE is the text these bytes show on page 1; change both together.
Bytes marked_memory() {
  Bytes m = delivered_memory();
  m[5] = 0x32;  // capcode A 1111 becomes 1607
  m[6] = 0x00;
  return m;
}

// Turns CR LF into LF before dropping the four signature bytes, which are not compared with
// anything. 60 07 4D 05 0D 0A 41 becomes 0A 41; a CR without LF after it stays.
Bytes record_of_file(const Bytes& file) {
  Bytes bytes;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == 0x0D && i + 1 < file.size() && file[i + 1] == 0x0A) ++i;
    bytes.push_back(file[i]);
  }
  if (bytes.size() < 4) return {};
  return Bytes(bytes.begin() + 4, bytes.end());
}

// Puts a CR before every LF, even one that already follows a CR: 0D 0A is stored as 0D 0D 0A,
// which record_of_file turns back into 0D 0A.
Bytes file_of_record(const Bytes& record) {
  Bytes file = {0x60, 0x07, 0x4D, 0x05};
  for (uint8_t b : record) {
    if (b == 0x0A) file.push_back(0x0D);
    file.push_back(b);
  }
  return file;
}

bool message_area_blank(const TerminalRun& run) {
  for (int row = 19; row <= 21; ++row)
    if (run_row(run, row) != std::string(80, ' ')) return false;
  return true;
}

bool shows_result(TerminalRun& run, const std::string& message, int timeout_ms) {
  // Padded to the full row, so a longer text that merely begins with message does not match.
  // message may have at most 80 characters, since the subtraction is unsigned.
  std::string row20 = message + std::string(80 - message.size(), ' ');
  return run_wait(
      run,
      [&] {
        return run_row(run, 20) == row20 && run_text(run, 1, 21, 28) == "Press any key to continue..." &&
               run_attr(run, 1, 20) == 15;
      },
      timeout_ms);
}

bool is_result_message(const std::string& text) {
  for (const char* m : result_messages)
    if (text == m) return true;
  return false;
}

std::string trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

CellLook cell_look(const TerminalRun& run, int column, int row) {
  VTermScreenCell cell;
  // Columns and rows count from 1 here and from 0 in libvterm, whose position takes the row first.
  vterm_screen_get_cell(run.screen, VTermPos{row - 1, column - 1}, &cell);
  // Zeroed, so the unused entries of chars compare equal between two looks.
  CellLook look{};
  for (int i = 0; i < 6 && cell.chars[i] != 0; ++i) look.chars[i] = cell.chars[i];  // nothing is set after the end
  look.width = cell.width;
  look.bold = cell.attrs.bold;
  look.underline = cell.attrs.underline;
  look.italic = cell.attrs.italic;
  look.blink = cell.attrs.blink;
  look.reverse = cell.attrs.reverse;
  look.strike = cell.attrs.strike;
  look.font = cell.attrs.font;
  // The index is meaningful only for a palette colour; default and RGB colours both become -1, so
  // two different RGB colours compare equal.
  look.fg = VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? cell.fg.indexed.idx : -1;
  look.bg = VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? cell.bg.indexed.idx : -1;
  return look;
}

std::vector<std::vector<CellLook>> screen_look(const TerminalRun& run) {
  std::vector<std::vector<CellLook>> rows(25);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) rows[row - 1].push_back(cell_look(run, column, row));
  return rows;
}

uint32_t glyph_code_point(uint8_t byte) {
  std::string glyph = cp437_utf8(byte);
  size_t length;
  return static_cast<uint8_t>(glyph[0]) < 0x80 ? static_cast<uint8_t>(glyph[0]) : decode_utf8(glyph, 0, &length);
}

// Only sequences known to own_sequence may contain control bytes: a bare CR, LF or tab is reported
// too, so "a\n" gives "C0 control 0A at offset 1".
std::string foreign_control(const std::string& output) {
  for (size_t i = 0; i < output.size();) {
    uint8_t b = static_cast<uint8_t>(output[i]);
    if (b == 0x1B) {
      size_t length = own_sequence(output, i);
      if (length == 0)
        return at_offset("escape sequence ESC", i + 1 < output.size() ? static_cast<uint8_t>(output[i + 1]) : 0, i);
      i += length;
    } else if (b < 0x20 || b == 0x7F) {
      return at_offset("C0 control", b, i);
    } else if (b < 0x80) {
      ++i;
    } else {
      size_t length;
      uint32_t cp = decode_utf8(output, i, &length);
      if (length == 0) return at_offset("broken UTF-8 byte", b, i);
      // C1 controls are looked for as code points: C2 9B is valid UTF-8 but decodes to 0x9B.
      if (cp >= 0x80 && cp <= 0x9F) return at_offset("C1 control", cp, i);
      i += length;
    }
  }
  return "";
}

int title_changes(const std::string& output) {
  int changes = 0;
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  static VTermScreenCallbacks callbacks{};
  callbacks.settermprop = count_title;
  vterm_screen_set_callbacks(screen, &callbacks, &changes);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, output.data(), output.size());
  // Freed before changes goes out of scope, since the emulator holds its address.
  vterm_free(vt);
  return changes;
}

// The emulator answers the cursor style's question with its blinking block
// (1), and the cursor colour's not at all: the colour is left alone.
const std::string RESTORED = terminal_given_back(1);

void expect_terminal_restored(TerminalRun& run) {
  const std::string& out = run.output;
  // The size is checked first because the unsigned subtraction would wrap on short output. Any
  // byte written after RESTORED makes this fail.
  bool ends_restored = out.size() >= RESTORED.size() && out.compare(out.size() - RESTORED.size(), RESTORED.size(), RESTORED) == 0;
  EXPECT_TRUE(ends_restored) << "last bytes: " << out.substr(out.size() > 60 ? out.size() - 60 : 0);
  EXPECT_FALSE(run.alternate_screen);
  EXPECT_TRUE(run.cursor_visible);
  termios modes{};
  // On Linux the master reports the modes of the pseudo-terminal the program ran on, so they can
  // be read after its exit. A failed ASSERT leaves this helper, not the calling test.
  ASSERT_EQ(tcgetattr(run.master, &modes), 0);
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_lflag & ISIG);
  EXPECT_TRUE(modes.c_oflag & OPOST);
}

LinePager::~LinePager() {
  // Set before the join, or serve would never return. The join must finish here, before the
  // members and the PtyLine base that the thread uses are destroyed.
  stop = true;
  if (thread.joinable()) thread.join();
}

bool line_start(LinePager& line, bool service_mode, const Bytes& memory) {
  // The reset comes before the copy so that it cannot overwrite the image, and the thread starts
  // last, once pager and line are ready. memory must hold at least SIM_MEMORY_BYTES.
  sim_reset(line.pager, service_mode);
  std::memcpy(line.pager.memory, memory.data(), SIM_MEMORY_BYTES);
  if (!pty_line_open(line)) return false;
  line.thread = std::thread(serve, &line);
  return true;
}

size_t line_flood(LinePager& line, size_t count, uint32_t seed, int timeout_ms) {
  std::mt19937 random(seed);
  uint8_t chunk[4096];
  size_t sent = 0;
  int64_t until = now_ms() + timeout_ms;
  while (sent < count && now_ms() < until) {
    size_t n = std::min(sizeof chunk, count - sent);
    for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>(random());
    ssize_t written = write(line.master, chunk, n);
    if (written > 0) {
      // Only what the line accepted counts; after a short write the next round draws new random
      // bytes instead of sending the rest.
      sent += static_cast<size_t>(written);
    } else {
      // Waits up to 10 ms for room, so a full line neither spins the loop nor holds it past the
      // deadline for long.
      pollfd p{line.master, POLLOUT, 0};
      poll(&p, 1, 10);
    }
  }
  return sent;
}

// Returns -1 when the directory cannot be opened, as for a process that is gone. For the caller's
// own pid, the count includes the descriptor opendir uses.
int open_files(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

long anonymous_kib(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (f == nullptr) return -1;
  char line[256];
  // Stays -1 unless a line matches: sscanf returns 1 only once the RssAnon label fits and a number
  // follows, so other lines are passed over.
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "RssAnon: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}
