#include "platform/fiber_waits.h"

#include <map>

#include "platform/fiber.h"

namespace {
std::map<Fiber*, FiberWait> waiting;
}  // namespace

bool fiber_wait(const FiberWait& wait) {
  Fiber* self = Fiber::current();
  if (!self) return false;
  waiting[self] = wait;
  Fiber::suspend();
  waiting.erase(self);
  return true;
}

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
