// F1 and F2: NAME.cfg holds the signature and the 199 record bytes, each 0x0A
// stored as 0x0D 0x0A. A save replaces the file atomically; a load replaces
// the record only when the whole of it came.
#include "settings/config_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/pages.h"
#include "app/messages.h"
#include "platform/platform.h"
#include "settings/file_ops.h"
#include "settings/pager_settings.h"

namespace {

const char load_prompt[] = "<Load Config> - Enter filename (without ext.): *.CFG         ";
const char save_prompt[] = "<Save Config> - Enter filename (without ext.): *.CFG         ";
const char config_extension[] = ".cfg";
constexpr int PROMPT_COLUMN = 48;
constexpr int PROMPT_ROW = 21;
constexpr int PROMPT_BLANKS = 28;

constexpr int CONFIG_BYTES = 4 + SETTINGS_BYTES;
constexpr int STORED_MAX = 2 * CONFIG_BYTES;  // every byte a 0x0A
constexpr int MAX_LINK_HOPS = 40;

// ---- Stored form ----------------------------------------------------------

int stored_form(const PagerSettings& record, uint8_t stored[STORED_MAX]) {
  uint8_t bytes[CONFIG_BYTES];
  std::memcpy(bytes, config_signature, 4);
  settings_to_bytes(record, bytes + 4);
  int length = 0;
  for (uint8_t b : bytes) {
    if (b == 0x0A) stored[length++] = 0x0D;
    stored[length++] = b;
  }
  return length;
}

// Reads the file and undoes the stored form into bytes; the count recovered
// (at most CONFIG_BYTES, the rest of a longer file ignored), or -1 on a read error.
int read_record(int fd, uint8_t bytes[CONFIG_BYTES]) {
  uint8_t raw[STORED_MAX + 1];  // one past the last pair, to see what follows a 0x0D
  size_t have = 0;
  while (have < sizeof raw) {
    ssize_t n = file_read(fd, raw + have, sizeof raw - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  int count = 0;
  for (size_t i = 0; i < have && count < CONFIG_BYTES; ++i) {
    if (raw[i] == 0x0D && i + 1 < have && raw[i + 1] == 0x0A) ++i;
    bytes[count++] = raw[i];
  }
  return count;
}

}  // namespace

ResultCode load_file(const char* name, PagerSettings& record) {
  int fd = file_open(name, O_RDONLY);
  if (fd < 0) return ResultCode::cannot_open;
  uint8_t bytes[CONFIG_BYTES];
  int count = read_record(fd, bytes);
  file_close(fd);  // opened for reading only: a failing close loses nothing
  if (count < 0) return ResultCode::cannot_open;
  if (count < 4 || std::memcmp(bytes, config_signature, 4) != 0) return ResultCode::incompatible;
  if (count < CONFIG_BYTES) return ResultCode::incompatible;
  settings_from_bytes(record, bytes + 4);
  return ResultCode::ok;
}

namespace {

// ---- Saving -------------------------------------------------------------------

// Follows symbolic links from name to the file a save replaces, so that a link
// stays a link. exists: that file is there, with permission bits mode.
bool resolve_target(const char* name, char path[PATH_MAX], bool* exists, mode_t* mode) {
  if (std::snprintf(path, PATH_MAX, "%s", name) >= PATH_MAX) return false;
  for (int hops = 0; hops < MAX_LINK_HOPS; ++hops) {
    struct stat info;
    if (file_lstat(path, &info) != 0) {
      *exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(info.st_mode)) {
      *exists = true;
      *mode = info.st_mode & 07777;
      return true;
    }
    char link[PATH_MAX];
    ssize_t n = file_readlink(path, link, sizeof link);
    if (n < 0 || n >= static_cast<ssize_t>(sizeof link)) return false;
    link[n] = '\0';
    // A relative link is relative to the directory that holds it.
    char* slash = std::strrchr(path, '/');
    size_t keep = (link[0] == '/' || slash == nullptr) ? 0 : static_cast<size_t>(slash - path) + 1;
    if (keep + static_cast<size_t>(n) >= PATH_MAX) return false;
    std::memcpy(path + keep, link, static_cast<size_t>(n) + 1);
  }
  return false;
}

// A new file next to path, its name kept in temp.
int create_temp(const char* path, char temp[PATH_MAX], mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (std::snprintf(temp, PATH_MAX, "%s.%ld-%d.tmp", path, static_cast<long>(getpid()), attempt) >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = file_create(temp, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, const uint8_t* bytes, int count) {
  while (count > 0) {
    ssize_t n = file_write(fd, bytes, static_cast<size_t>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<int>(n);
  }
  return true;
}

// For a file whose directory takes no new files: overwrite it where it stands.
bool rewrite_in_place(int fd, const uint8_t* stored, int length) {
  bool ok = write_all(fd, stored, length) && file_truncate(fd, length) == 0 && file_fsync(fd) == 0;
  if (file_close(fd) != 0) ok = false;
  return ok;
}

// The save itself: true when the file now holds the record.
bool save_stored(const char* name, const PagerSettings& record) {
  uint8_t stored[STORED_MAX];
  int length = stored_form(record, stored);
  char path[PATH_MAX];
  bool exists = false;
  mode_t mode = 0666;
  if (!resolve_target(name, path, &exists, &mode)) return false;
  // An existing file has to take writing, just as emptying it would need.
  int target = -1;
  if (exists && (target = file_open(path, O_WRONLY)) < 0) return false;

  char temp[PATH_MAX];
  int fd = create_temp(path, temp, mode);
  if (fd < 0) {
    if (target >= 0 && (errno == EACCES || errno == EPERM)) return rewrite_in_place(target, stored, length);
    if (target >= 0) file_close(target);
    return false;
  }
  bool ok = (target < 0 || file_close(target) == 0) && (!exists || file_chmod(fd, mode) == 0) &&
            write_all(fd, stored, length) && file_fsync(fd) == 0;
  if (file_close(fd) != 0) ok = false;
  if (ok && file_rename(temp, path) == 0) return true;
  file_unlink(temp);
  return false;
}

}  // namespace

ResultCode save_file(const char* name, const PagerSettings& record) {
  return save_stored(name, record) ? ResultCode::ok : ResultCode::cannot_create;
}

namespace {

void ask_name(const char* prompt) {
  con_goto(1, PROMPT_ROW);
  con_cursor(2);
  std_print("%s", prompt);
}

void wait_key() {
  while (key_peek() == KEY_NONE) key_idle();
}

}  // namespace

void load_config() {
  char name[FILENAME_CHARS + sizeof config_extension];
  ask_name(load_prompt);
  if (prompt_filename(PROMPT_COLUMN, PROMPT_ROW, name, 7)) {
    std::strcat(name, config_extension);
    ResultCode result = load_file(name, settings);
    if (result != ResultCode::ok) show_result(result, name);
  }
  con_cursor(1);
}

void save_config() {
  char name[FILENAME_CHARS + sizeof config_extension];
  ask_name(save_prompt);
  if (prompt_filename(PROMPT_COLUMN, PROMPT_ROW, name, 7)) {
    std::strcat(name, config_extension);
    if (save_file(name, settings) != ResultCode::ok) show_result(ResultCode::cannot_create, name);
  }
  con_cursor(1);
}

int prompt_filename(int column, int row, char* name, int attribute) {
  con_attr(attribute);
  con_cursor(2);
  con_goto(column, row);
  wait_key();  // the placeholder stays until the first key
  con_print("%*s", PROMPT_BLANKS, "");
  con_goto(column, row);
  int n = 0;
  KeyCode k = KEY_NONE;
  while (n < FILENAME_CHARS) {
    wait_key();
    k = key_read();
    if (k == KEY_ENTER || k == KEY_ESC) break;
    if (k == KEY_BACKSPACE) {
      if (n == 0) {
        con_goto(column, row);
      } else {
        --n;
        int x = con_column();
        con_goto(x - 1, row);
        con_print(" ");
        con_goto(x - 1, row);
      }
    } else if (key_char(k) >= 0x21 && key_char(k) <= 0x7E) {
      name[n++] = static_cast<char>(key_char(k));
      con_print("%c", key_char(k));
    } else {
      beep();
    }
  }
  name[n] = '\0';
  con_attr(7);
  con_cursor(1);
  return k == KEY_ESC ? 0 : 1;
}
