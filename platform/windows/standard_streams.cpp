#include "platform/standard_streams.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

bool reserved = false;
bool output_closed = false;

}  // namespace

// Files and COM ports are opened as handles, never as the C library's
// descriptors 0 to 2, so a missing standard handle is only remembered.
// Output and error take the bytes as given: a line ends in LF, as on every
// other system, so that a file or pipe gets what it would get there (a
// console, written in its own characters, takes LF as a line end too).
void standard_streams_reserve() {
  if (reserved) return;
  reserved = true;
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  output_closed = out == nullptr || out == INVALID_HANDLE_VALUE;
}

bool standard_output_closed() { return output_closed; }
