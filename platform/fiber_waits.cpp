/*
 * Keeps one entry per suspended fiber, so the sleep outside them can take their ports and
 * deadlines into account.
 */
#include "platform/fiber_waits.h"

#include <map>

#include "platform/fiber.h"
#include "platform/platform.h"
#include "platform/wait_sources.h"

namespace {
std::map<Fiber*, FiberWait> waiting;
}  // namespace

bool fiber_wait(const FiberWait& wait) {
  Fiber* self = Fiber::current();
  if (!self) return false;
  waiting[self] = wait;
  Fiber::suspend();
  // Erased on resuming, so the map holds suspended fibers only.
  waiting.erase(self);
  return true;
}

bool fiber_waiting() { return !waiting.empty(); }

std::vector<FiberWait> fiber_waits() {
  std::vector<FiberWait> out;
  for (const auto& [fiber, wait] : waiting) out.push_back(wait);
  return out;
}

int64_t fiber_waits_until(int64_t at_ms) {
  for (const auto& [fiber, wait] : waiting)
    if (wait.until_ms >= 0 && (at_ms < 0 || wait.until_ms < at_ms)) at_ms = wait.until_ms;
  return at_ms;
}

bool wait_begin(const PortWaitFor* waits, int count, int& timeout_ms, WaitPlan& plan) {
  int64_t now = clock_ms();
  // The timeout becomes a fixed moment: 250 ms at clock 1000 is 1250.
  if (fiber_wait({count ? waits[0].port : nullptr, count > 0 && waits[0].for_room, timeout_ms < 0 ? -1 : now + timeout_ms}))
    return true;
  plan = wait_sources_run(now);
  // Must precede wait_timeout, or the sleep could outlast a fiber's deadline.
  plan.at_ms = fiber_waits_until(plan.at_ms);
  timeout_ms = wait_timeout(plan, now, timeout_ms);
  return false;
}
