/*
 * A thread collects timestamped chunks of terminal output between drain_start and drain_stop. The
 * thread keeps a pointer to the TerminalDrain, which must stay in place until drain_stop has
 * joined it.
 */
#include "bench/terminal_drain.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "bench/clock.h"

namespace {

void drain_loop(TerminalDrain* drain, int master) {
  while (!drain->stopping) {
    pollfd p{master, POLLIN, 0};
    // The 5 ms limit lets the loop notice stopping even when no output comes.
    if (poll(&p, 1, 5) <= 0) continue;
    char buffer[8192];
    ssize_t n = read(master, buffer, sizeof buffer);
    // Taken before the lock, so waiting for the mutex adds nothing to the timestamp.
    int64_t t = now_ns();
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;  // the program has gone: the line hangs up for good
    std::lock_guard<std::mutex> hold(drain->mutex);
    drain->chunks.push_back({t, std::string(buffer, static_cast<size_t>(n))});
  }
}

}  // namespace

void drain_start(TerminalDrain& drain, int master) {
  drain.stopping = false;
  drain.chunks.clear();
  drain.thread = std::thread(drain_loop, &drain, master);
}

std::vector<OutputChunk> drain_stop(TerminalDrain& drain) {
  drain.stopping = true;
  if (drain.thread.joinable()) drain.thread.join();
  std::lock_guard<std::mutex> hold(drain.mutex);
  return std::move(drain.chunks);
}
