#include "platform/text_output.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_queue.h"

namespace {

// Standard output and standard error while queued: a descriptor of their
// own that never blocks (the same pipe or terminal opened anew, so that the
// shell's descriptor keeps its mode), and the text it has not taken yet.
struct Queued {
  int fd = -1;  // -1: written as the stream is (a file, which never stalls)
  std::string pending;
};

bool queueing = false;
Queued queued[2];

Queued* queued_for(FILE* stream) {
  if (!queueing) return nullptr;
  Queued* q = stream == stdout ? &queued[0] : stream == stderr ? &queued[1] : nullptr;
  return q && q->fd >= 0 ? q : nullptr;
}

// A pipe, a terminal or a socket, opened again without blocking; -1 for anything else.
int reopened_without_blocking(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))) return -1;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Writes what the descriptor takes now; false when it is gone (the rest is dropped).
bool drain(Queued& q) {
  while (!q.pending.empty()) {
    ssize_t n = write(q.fd, q.pending.data(), q.pending.size());
    if (n > 0) {
      q.pending.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    q.pending.clear();
    return false;
  }
  return true;
}

// Everything kept, waiting for it as long as it takes.
void finish(Queued& q) {
  while (q.fd >= 0 && !q.pending.empty() && drain(q)) {
    if (q.pending.empty()) break;
    pollfd p{q.fd, POLLOUT, 0};
    poll(&p, 1, -1);
  }
}

}  // namespace

// A terminal takes UTF-8 as it is.
void text_fputs(const char* text, FILE* stream) {
  Queued* q = queued_for(stream);
  if (!q) {
    std::fputs(text, stream);
    return;
  }
  std::fflush(stream);  // what went through the stream before stays first
  q->pending += text;
  drain(*q);
}

void text_output_queue(bool on) {
  if (on == queueing) return;
  if (on) {
    std::fflush(stdout);
    std::fflush(stderr);
    queued[0].fd = reopened_without_blocking(STDOUT_FILENO);
    queued[1].fd = reopened_without_blocking(STDERR_FILENO);
    queueing = true;
    return;
  }
  for (Queued& q : queued) {
    finish(q);
    if (q.fd >= 0) close(q.fd);
    q = Queued{};
  }
  queueing = false;
}

bool text_output_pending(FILE* stream) {
  Queued* q = queued_for(stream);
  return q && !q->pending.empty();
}

void text_queue_waits(std::vector<int>& fds) {
  if (!queueing) return;
  for (const Queued& q : queued)
    if (q.fd >= 0 && !q.pending.empty()) fds.push_back(q.fd);
}

void text_queue_drain() {
  if (!queueing) return;
  for (Queued& q : queued)
    if (q.fd >= 0) drain(q);
}
