// Settings files on the host's file system: whole small files read and
// replaced by name. Only regular files are touched: anything else that
// exists under the name (a directory, a device, a FIFO) is refused before it
// is opened. A failure's text is a short reason ("No such file or directory",
// "not a regular file", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform_result.h"

// How a name finds its file: the screens' prompt also finds a file whose name
// differs in case alone; a path given on the command line is taken as given.
enum class FileNames { any_case, as_given };

// Reads up to capacity bytes of the file called name into bytes; count is how
// many came (a longer file is read only so far). Where the file system tells
// case apart and no file has the name as written, the file of that directory
// whose name equals it but for ASCII case is read instead.
PlatformResult file_load(const char* name, uint8_t* bytes, size_t capacity, size_t* count,
                         FileNames names = FileNames::any_case);

// Replaces the file called name (the file a symbolic link points to, and the
// one of another case, as file_load finds it) with count bytes, atomically
// where the directory allows a new file, else by rewriting it in place. On
// failure the old file is kept as it was.
PlatformResult file_save(const char* name, const uint8_t* bytes, size_t count, FileNames names = FileNames::any_case);

// Async-signal-safe: removes the temporary file of a save in progress, for a
// signal that ends the program in the middle of it.
void file_abandon_save();

// Why name can name no file kpap reads or writes on this system (on Windows
// a device's name, or a colon after the drive, which names a stream hidden
// inside a file), else nullptr. Every file kpap opens by name is asked first.
const char* file_name_refused(const char* name);

// Whether two absolute, normalized paths name the same file as the file
// system compares names (on Windows: in any case, with either slash).
bool file_paths_same(const std::string& a, const std::string& b);

// Why kpap may not write a file called name: file_name_refused's reasons, or
// something other than a regular file already there (a directory, a device).
// nullptr when it may. Asked of every file a command writes before it opens a port.
const char* file_output_refused(const char* name);

// The whole file called name into text (a regular file only).
PlatformResult file_read_all(const char* name, std::string& text);

// name as an absolute path without "." and ".." parts, in the system's own form.
std::string file_absolute(const std::string& name);
