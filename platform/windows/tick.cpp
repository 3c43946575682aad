// The periodic tick: a thread that calls the handler 18.2065 times a second,
// on absolute deadlines so that the rate does not drift.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/windows/windows_io.h"

namespace {

constexpr double TICKS_PER_SECOND = 18.2065;

std::atomic<TickHandler> handler{nullptr};
std::atomic<bool> stopping{false};
std::mutex tick_mutex;
std::condition_variable tick_wakeup;
std::thread tick_thread;
bool start_pending = false;

void no_tick() {}

void run_ticks() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / TICKS_PER_SECOND));
  const Clock::time_point start = Clock::now();
  int64_t tick = 0;
  std::unique_lock<std::mutex> hold(tick_mutex);
  while (!stopping) {
    // The deadline is counted from start, so a late wake-up does not delay the ticks after it. The
    // lock is released while waiting, and a true result means stopping was set.
    if (tick_wakeup.wait_until(hold, start + period * (tick + 1), [] { return stopping.load(); })) break;
    // The handler runs without the lock, so a slow one does not hold up tick_shutdown's setting of
    // the flag.
    hold.unlock();
    if (TickHandler h = handler.load()) h();
    hold.lock();
    ++tick;
    Clock::time_point now = Clock::now();
    // More than two periods behind, the missed ticks are dropped, not made up in a burst: with
    // tick at 10 and 13.5 periods gone, tick becomes 13 and the next call is due at 14.
    if (now - (start + period * tick) > period * 2) tick = (now - start) / period;
  }
}

}  // namespace

TickHandler tick_install(TickHandler new_handler) {
  TickHandler previous = handler.exchange(new_handler);
  if (!tick_thread.joinable()) start_pending = true;
  return previous ? previous : no_tick;
}

void tick_start_pending() {
  if (!start_pending) return;
  start_pending = false;
  stopping = false;
  tick_thread = std::thread(run_ticks);
}

void tick_restore(TickHandler previous) {
  if (previous && previous != no_tick) {
    handler = previous;
    return;
  }
  tick_shutdown();
}

void tick_shutdown() {
  start_pending = false;
  {
    std::lock_guard<std::mutex> hold(tick_mutex);
    // Set under the mutex, so that it cannot fall between the thread's test of the flag and its
    // sleep, where the wake-up would be lost.
    stopping = true;
  }
  tick_wakeup.notify_all();
  if (tick_thread.joinable()) tick_thread.join();
  handler = nullptr;
}
