// What the terminal back end can tell about a serial device without opening
// it, and the texts that say what to do when it cannot be used.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// A system path (/sys/..., /dev/..., /proc/locks) under KPAP_TEST_ROOT when
// that is set: tests build a fake tree there.
std::string system_path(const std::string& path);

// The device a path names: the target of a symbolic link (a by-id name), else the path.
std::string named_device(const std::string& path);

// The reason an open of device failed with error, with what to do about it.
std::string open_problem(const std::string& device, int error);

// The group whose members may read and write a device with these attributes,
// when joining it is the remedy; "" for tty, root, a user's own group, or a
// group this process is in already.
std::string group_to_join(const struct stat& st);

// The process holding a lock on the file with these attributes per
// /proc/locks; 0 when there is none.
long lock_holder(const struct stat& st);

// Text a device supplied (USB strings, names in /dev) without control
// characters: each byte that is not printable UTF-8 becomes '?'.
std::string printable(const std::string& text);
