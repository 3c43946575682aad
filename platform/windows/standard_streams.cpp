#include "platform/standard_streams.h"

#include <windows.h>

namespace {

bool reserved = false;
bool output_closed = false;

}  // namespace

// Files and COM ports are opened as handles, never as the C library's
// descriptors 0 to 2, so a missing standard handle is only remembered.
void standard_streams_reserve() {
  if (reserved) return;
  reserved = true;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  output_closed = out == nullptr || out == INVALID_HANDLE_VALUE;
}

bool standard_output_closed() { return output_closed; }
