// Device diagnosis from the file system alone: permissions and groups from
// stat and the group database, locks from /proc/locks.
#include "platform/terminal/device_check.h"

#include <grp.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

std::string system_path(const std::string& path) {
  const char* root = std::getenv("KPAP_TEST_ROOT");
  if (root == nullptr || *root == '\0') return path;
  // The two parts are simply joined, so the root needs no trailing slash: /tmp/t with /proc/locks
  // gives /tmp/t/proc/locks.
  return std::string(root) + path;
}

std::string named_device(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself; stat would follow it and S_ISLNK could never hold. A dangling
  // link fails in realpath below and keeps its own name.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* target = realpath(path.c_str(), nullptr);
  if (target == nullptr) return path;
  std::string resolved = target;
  std::free(target);
  return resolved;
}

namespace {

bool in_group(gid_t gid) {
  // The effective group is asked for separately because getgroups need not list it.
  if (getegid() == gid) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // A failure here gives -1, so the loop does not run and the answer is no.
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

}  // namespace

std::string group_to_join(const struct stat& st) {
  // Joining helps only when the group may both read and write: mode 0660 goes on, 0640 gives "".
  if (st.st_gid == 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return "";
  if (in_group(st.st_gid)) return "";
  const group* g = getgrgid(st.st_gid);
  if (g == nullptr || g->gr_name == nullptr) return "";
  std::string name = g->gr_name;
  if (name == "tty") return "";  // the group of terminals: its members could write on anyone's
  const passwd* owner = getpwnam(name.c_str());
  if (owner != nullptr && owner->pw_gid == st.st_gid) return "";  // a user's own group
  return name;
}

std::string open_problem(const std::string& device, int error) {
  std::string reason = std::strerror(error);
  switch (error) {
    case EACCES: {
      struct stat st;
      // When stat fails too, the plain error text stands without advice.
      if (stat(device.c_str(), &st) == 0) {
        std::string group = group_to_join(st);
        if (!group.empty()) reason += ": join group " + group + ", log in again";
      }
      break;
    }
    case ENOTTY:
      return "not a serial device";
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
      reason += ": try kpap --list-ports";
      break;
    default:
      break;
  }
  return reason;
}

long lock_holder(const struct stat& st) {
  std::ifstream locks(system_path("/proc/locks"));
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:85 0 EOF"; a waiter has "->" after the number.
    std::istringstream fields(line);
    std::string number, type, kind, mode, file;
    long pid = 0;
    fields >> number >> type;
    // A waiter's line has one field more, so the type is read again to keep the later fields in
    // step.
    if (type == "->") fields >> type;
    if (!(fields >> kind >> mode >> pid >> file)) continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    // The device numbers are hexadecimal and the inode decimal: 00:05:85 is major 0, minor 5,
    // inode 85. They are compared with st_dev, the file system that holds the node, not with the
    // device the node stands for.
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) continue;
    if (major_number == major(st.st_dev) && minor_number == minor(st.st_dev) && inode == st.st_ino) return pid;
  }
  return 0;
}

std::string printable(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A multi-byte UTF-8 sequence is kept when it is well formed and not a C1 control.
    size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    // C2 80 to C2 9F encode U+0080 to U+009F, the C1 controls; C2 A0 is the first pair kept.
    if (valid && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) valid = false;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += '?';
      // Only one byte is given up, so the next is judged afresh: E2 41 becomes "?A".
      ++i;
    }
  }
  return out;
}
