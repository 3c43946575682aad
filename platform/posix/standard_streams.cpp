/*
 * Fills closed standard descriptors with the null device, once per process, and remembers whether
 * output was among them.
 */
#include "platform/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

bool reserved = false;
bool output_closed = false;

}  // namespace

void standard_streams_reserve() {
  if (reserved) return;
  reserved = true;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Noted before the open below, after which the descriptor looks like any other open one.
    if (fd == STDOUT_FILENO) output_closed = true;
    // Read only, so that writes to a closed output still fail.
    int null = open("/dev/null", O_RDONLY | O_NOCTTY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

bool standard_output_closed() { return output_closed; }
