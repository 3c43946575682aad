// Settings files on a POSIX file system. A load reads at most what it was
// asked for; a save writes a temporary file beside the target (the file a
// symbolic link points to), syncs it and renames it over the target, so that
// a reader sees either the old file or the new one, with the old one's
// owner, group and mode where they may be kept. The temporary file is
// locked for as long as its save lives, until after the rename; those left by saves that were ended
// outright are removed by the next save of the same file. Device nodes,
// FIFOs and directories are refused by a stat before any open (opening a
// device has effects of its own), and again by an fstat of what the open found.
// A link another user may have planted in a shared directory is not followed.
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "platform/posix/file_ops.h"

namespace {

constexpr int MAX_LINK_HOPS = 40;
constexpr int TEMP_ATTEMPTS = 100;
constexpr char NOT_REGULAR[] = "not a regular file";

// The temporary file of the save in progress, for file_abandon_save.
char live_temp[PATH_MAX];
volatile sig_atomic_t temp_is_live = 0;

struct ErrorText {
  int error;
  const char* text;
};

// Fixed texts, whatever the locale says, for the failures a technician meets.
constexpr ErrorText error_texts[] = {
    {ENOENT, "No such file or directory"},
    {EACCES, "Permission denied"},
    {EPERM, "Operation not permitted"},
    {ENOSPC, "No space left on device"},
    {EDQUOT, "Disk quota exceeded"},
    {EFBIG, "File too large"},
    {EROFS, "Read-only file system"},
    {EISDIR, "Is a directory"},
    {ENOTDIR, "Not a directory"},
    {ENAMETOOLONG, "File name too long"},
    {ELOOP, "Too many levels of symbolic links"},
    {EIO, "Input/output error"},
    {EEXIST, "File exists"},
};

PlatformResult refused(const char* text) { return platform_failure(-1, text); }

PlatformResult system_error(int error) {
  for (const ErrorText& e : error_texts)
    if (e.error == error) return platform_failure(error, e.text);
  return platform_failure(error, std::strerror(error));
}

bool copy_name(const char* name, char path[PATH_MAX]) {
  if (std::snprintf(path, PATH_MAX, "%s", name) < PATH_MAX) return true;
  errno = ENAMETOOLONG;
  return false;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_upper(*a) != ascii_upper(*b)) return false;
  return *a == *b;
}

bool all_upper(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_upper(*a) != *b) return false;
  return *a == *b;
}

// The last component of path; directory is set to the directory that holds it.
const char* last_component(const char* path, char directory[PATH_MAX]) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr)
    std::snprintf(directory, PATH_MAX, ".");
  else if (slash == path)
    std::snprintf(directory, PATH_MAX, "/");
  else
    std::snprintf(directory, PATH_MAX, "%.*s", static_cast<int>(slash - path), path);
  return slash ? slash + 1 : path;
}

// The entry of path's directory whose name equals path's last component but
// for ASCII case: the exact spelling first, then the name all in capitals
// (as DOS writes it), then the first in byte order. path is replaced with it.
// 1 found, 0 none, -1 the directory could not be read.
int find_other_case(char path[PATH_MAX]) {
  char directory[PATH_MAX];
  const char* base = last_component(path, directory);
  if (*base == '\0') return 0;
  DIR* listing = file_list(directory);
  if (listing == nullptr) return errno == EACCES ? 0 : -1;  // unreadable: only the name as typed
  char best[NAME_MAX + 1] = "";
  int rank = 0;  // 3 exact, 2 capitals, 1 another spelling
  while (const dirent* entry = readdir(listing)) {
    const char* n = entry->d_name;
    if (!equal_folded(n, base)) continue;
    int r = std::strcmp(n, base) == 0 ? 3 : all_upper(base, n) ? 2 : 1;
    if (r > rank || (r == rank && std::strcmp(n, best) < 0)) {
      rank = r;
      std::snprintf(best, sizeof best, "%s", n);
    }
  }
  closedir(listing);
  if (rank == 0) return 0;
  size_t keep = static_cast<size_t>(base - path);
  if (keep + std::strlen(best) >= PATH_MAX) return 0;
  std::memcpy(path + keep, best, std::strlen(best) + 1);
  return 1;
}

// ---- Loading ---------------------------------------------------------------------

bool read_up_to(int fd, uint8_t* bytes, size_t capacity, size_t* count) {
  size_t have = 0;
  while (have < capacity) {
    ssize_t n = file_read(fd, bytes + have, capacity - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  *count = have;
  return true;
}

// ---- Saving ----------------------------------------------------------------------

struct Target {
  char path[PATH_MAX];  // the file a save replaces, symbolic links followed
  bool exists;
  bool regular;
  mode_t mode;  // its permission bits, when it exists
  uid_t owner;  // and its owner and group
  gid_t group;
};

// The user's name of uid, or the number where it has none.
std::string user_name(uid_t uid) {
  char buffer[1024];
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

// A link in a sticky directory that others may write, owned by neither this
// user nor the directory's owner, may have been planted there by anyone: the
// kernel would not follow it for this user, and as this program resolves
// links itself it must not either. "" when link may be followed.
std::string planted_link(const char* link, const struct stat& info) {
  char directory[PATH_MAX];
  last_component(link, directory);
  struct stat dir;
  if (file_stat(directory, &dir) != 0) return "";  // the readlink that follows reports it
  if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return "";
  if (info.st_uid == geteuid() || info.st_uid == dir.st_uid) return "";
  return std::string("not following ") + link + ", a symbolic link of " + user_name(info.st_uid) +
         " in a directory others may write";
}

// Follows symbolic links from name to the file a save replaces, so that a link
// stays a link; a name that is not there at all may be there in another case.
// A planted link (see planted_link) is refused with refusal set and errno 0.
bool resolve_target(const char* name, Target* target, FileNames names, std::string& refusal) {
  if (!copy_name(name, target->path)) return false;
  char* path = target->path;
  for (int hops = 0; hops < MAX_LINK_HOPS; ++hops) {
    struct stat info;
    if (file_lstat(path, &info) != 0) {
      if (errno != ENOENT) return false;
      if (hops == 0 && names == FileNames::any_case) {
        int found = find_other_case(path);
        if (found < 0) return false;
        if (found > 0) continue;  // hops stays counted: the other spelling is looked at once
      }
      target->exists = false;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      target->exists = true;
      target->regular = S_ISREG(info.st_mode);
      target->mode = info.st_mode & 07777;
      target->owner = info.st_uid;
      target->group = info.st_gid;
      return true;
    }
    refusal = planted_link(path, info);
    if (!refusal.empty()) {
      errno = 0;
      return false;
    }
    char link[PATH_MAX];
    ssize_t n = file_readlink(path, link, sizeof link);
    if (n < 0) return false;
    if (n >= static_cast<ssize_t>(sizeof link)) {
      errno = ENAMETOOLONG;
      return false;
    }
    link[n] = '\0';
    // A relative link is relative to the directory that holds it.
    char* slash = std::strrchr(path, '/');
    size_t keep = (link[0] == '/' || slash == nullptr) ? 0 : static_cast<size_t>(slash - path) + 1;
    if (keep + static_cast<size_t>(n) >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(path + keep, link, static_cast<size_t>(n) + 1);
  }
  errno = ELOOP;
  return false;
}

bool is_regular(int fd) {
  struct stat info;
  if (file_fstat(fd, &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  errno = 0;  // not an error of the system's: the caller names it
  return false;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A temporary file of an earlier save that nobody holds locked: its save was
// ended outright. Removed when it is so. Only a regular file is opened, and
// the name is removed only while it still names the file that was locked.
bool remove_if_stale(const char* temp) {
  struct stat named;
  if (file_lstat(temp, &named) != 0 || !S_ISREG(named.st_mode)) return false;
  int fd = file_open(temp, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat opened;
  bool stale = file_fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && file_lock(fd) == 0 &&
               file_lstat(temp, &named) == 0 && same_file(named, opened) && file_unlink(temp) == 0;
  file_close(fd);
  return stale;
}

// The name of a temporary file: the target's name, the process id and a count.
constexpr char TEMP_NAME[] = "%.*s.%ld-%d.tmp";
constexpr size_t TEMP_SUFFIX_ROOM = 32;  // ".PID-N.tmp" at its longest, with room to spare

// How much of a target's name of length base_length its temporary files
// repeat, so that their names fit the name limit of directory's file system.
size_t temp_base_length(const char* directory, size_t base_length) {
  long limit = pathconf(directory, _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  size_t room = static_cast<size_t>(limit) > TEMP_SUFFIX_ROOM ? static_cast<size_t>(limit) - TEMP_SUFFIX_ROOM : 1;
  return base_length < room ? base_length : room;
}

// A decimal number as TEMP_NAME prints it (no sign, no leading zero); the
// character after it, or nullptr.
const char* after_number(const char* s) {
  if (*s == '0') return s + 1;
  if (*s < '1' || *s > '9') return nullptr;
  while (*s >= '0' && *s <= '9') ++s;
  return s;
}

// Whether name is one that create_temp gives the temporary files of a target
// called base, whose first length characters they repeat.
bool is_temp_name(const char* name, const char* base, size_t length) {
  if (std::strncmp(name, base, length) != 0 || name[length] != '.') return false;
  const char* rest = after_number(name + length + 1);
  if (rest == nullptr || *rest != '-') return false;
  rest = after_number(rest + 1);
  return rest != nullptr && std::strcmp(rest, ".tmp") == 0;
}

// Removes the temporary files that ended saves of target left beside it,
// whatever process made them; a save still running holds its own locked and
// keeps it. False (errno set) only when the directory cannot be looked
// through for a reason other than permission.
bool remove_stale_temps(const char* target) {
  char directory[PATH_MAX];
  const char* base = last_component(target, directory);
  if (*base == '\0') return true;
  DIR* listing = file_list(directory);
  if (listing == nullptr) return errno == EACCES;
  const int keep = static_cast<int>(base - target);
  const size_t length = temp_base_length(directory, std::strlen(base));
  while (const dirent* entry = readdir(listing)) {
    if (!is_temp_name(entry->d_name, base, length)) continue;
    char temp[PATH_MAX];
    if (std::snprintf(temp, sizeof temp, "%.*s%s", keep, target, entry->d_name) < PATH_MAX) remove_if_stale(temp);
  }
  closedir(listing);
  return true;
}

// Locks a temporary file just made. Until it is locked, another save's clean-up
// may take it for stale: that one then holds the lock, or has removed the name.
// 1 locked and still in place, 0 taken away (make another), -1 failed.
int lock_new_temp(int fd, const char* temp) {
  if (file_lock(fd) != 0) return errno == EWOULDBLOCK ? 0 : -1;
  struct stat made;
  struct stat named;
  if (file_fstat(fd, &made) != 0) return -1;
  if (file_lstat(temp, &named) != 0) return errno == ENOENT ? 0 : -1;
  return same_file(named, made) ? 1 : 0;
}

// A new file next to path, locked for as long as this save lives, its name in temp.
int create_temp(const char* path, char temp[PATH_MAX], mode_t mode) {
  char directory[PATH_MAX];
  const char* base = last_component(path, directory);
  const int length = static_cast<int>(base - path + temp_base_length(directory, std::strlen(base)));
  for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
    if (std::snprintf(temp, PATH_MAX, TEMP_NAME, length, path, static_cast<long>(getpid()), attempt) >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = file_create(temp, mode);
    if (fd < 0 && errno == EEXIST) {
      if (!remove_if_stale(temp)) continue;  // a save still running holds it
      fd = file_create(temp, mode);
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) return -1;
    std::memcpy(live_temp, temp, std::strlen(temp) + 1);
    temp_is_live = 1;
    int locked = lock_new_temp(fd, temp);
    if (locked > 0) return fd;
    int error = errno;
    file_close(fd);
    if (locked < 0) file_unlink(temp);  // else the clean-up that took it removes it
    temp_is_live = 0;
    if (locked == 0) continue;
    errno = error;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = file_write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// For a file whose directory takes no new files: overwrite it where it stands.
bool rewrite_in_place(int fd, const uint8_t* bytes, size_t count) {
  bool ok = write_all(fd, bytes, count) && file_truncate(fd, static_cast<off_t>(count)) == 0 && file_fsync(fd) == 0;
  int error = errno;
  if (file_close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  errno = error;
  return ok;
}

// Nothing but a regular file (or nothing at all) may be renamed over: the
// name may have been given to something else since it was first looked at.
bool still_replaceable(const char* path) {
  struct stat info;
  if (file_lstat(path, &info) == 0) {
    if (S_ISREG(info.st_mode)) return true;
    errno = 0;
    return false;
  }
  return errno == ENOENT;
}

// The new file gets the old one's owner and group where this program may
// give them (as root); where it may not, the new file is the saver's own.
bool keep_owner(int fd, const Target& target) {
  if (target.owner == geteuid() && target.group == getegid()) return true;
  return file_chown(fd, target.owner, target.group) == 0 || errno == EPERM;
}

bool save(const char* name, const uint8_t* bytes, size_t count, FileNames names, std::string& refusal) {
  Target target{};
  target.mode = 0666;
  if (!resolve_target(name, &target, names, refusal)) return false;
  if (target.exists && !target.regular) {
    errno = 0;
    return false;
  }
  // An existing file has to take writing, just as emptying it would need.
  int existing = -1;
  if (target.exists) {
    existing = file_open(target.path, O_WRONLY | O_NOFOLLOW);  // the file itself, never a link put there since
    if (existing < 0) return false;
    if (!is_regular(existing)) {
      int error = errno;
      file_close(existing);
      errno = error;
      return false;
    }
  }

  char temp[PATH_MAX];
  int fd = remove_stale_temps(target.path) ? create_temp(target.path, temp, target.mode) : -1;
  if (fd < 0) {
    if (existing >= 0 && (errno == EACCES || errno == EPERM)) return rewrite_in_place(existing, bytes, count);
    int error = errno;
    if (existing >= 0) file_close(existing);
    errno = error;
    return false;
  }
  bool ok = (existing < 0 || file_close(existing) == 0) && (!target.exists || keep_owner(fd, target)) &&
            (!target.exists || file_chmod(fd, target.mode) == 0) && write_all(fd, bytes, count) &&
            file_fsync(fd) == 0;
  // The temporary file stays open, and so locked, until it has its final
  // name: a save running alongside never takes it for one left behind.
  if (ok && still_replaceable(target.path) && file_rename(temp, target.path) == 0) {
    temp_is_live = 0;
    close(fd);  // synced before the rename: a failing close can lose nothing now
    return true;
  }
  int error = errno;
  file_unlink(temp);
  temp_is_live = 0;
  file_close(fd);
  errno = error;
  return false;
}

}  // namespace

PlatformResult file_load(const char* name, uint8_t* bytes, size_t capacity, size_t* count, FileNames names) {
  char path[PATH_MAX];
  struct stat info;
  bool ok = copy_name(name, path);
  if (ok && file_stat(path, &info) != 0) {
    ok = false;
    if (errno == ENOENT && names == FileNames::any_case) {
      int error = errno;
      int found = find_other_case(path);
      if (found > 0)
        ok = file_stat(path, &info) == 0;
      else
        errno = found < 0 ? errno : error;
    }
  }
  if (ok && !S_ISREG(info.st_mode)) return refused(NOT_REGULAR);
  int fd = ok ? file_open(path, O_RDONLY) : -1;
  if (fd < 0) return system_error(errno);
  ok = is_regular(fd) && read_up_to(fd, bytes, capacity, count);
  int error = errno;
  file_close(fd);  // opened for reading only: a failing close loses nothing
  if (ok) return platform_ok();
  return error == 0 ? refused(NOT_REGULAR) : system_error(error);
}

PlatformResult file_save(const char* name, const uint8_t* bytes, size_t count, FileNames names) {
  errno = 0;
  std::string refusal;
  if (save(name, bytes, count, names, refusal)) return platform_ok();
  if (!refusal.empty()) return refused(refusal.c_str());
  return errno == 0 ? refused(NOT_REGULAR) : system_error(errno);
}

void file_abandon_save() {
  if (temp_is_live) unlink(live_temp);
}
