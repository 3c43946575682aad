/*
 * Keeps one list of step callbacks, each identified by its context pointer, and folds the wake-ups
 * they ask for into a single plan. wait_begin takes one clock reading for both the steps and the
 * timeout, so the two agree. There is no locking here: the list and its working copy must not be
 * used from two threads at once.
 */
#include "platform/wait_sources.h"

#include <algorithm>

namespace {

struct Source {
  WaitStep step;
  void* context;
};

std::vector<Source> sources;
std::vector<Source> running;  // the list as a pass began (its memory kept: no allocation each wait)
int runs = 0;

}  // namespace

void wait_source_add(WaitStep step, void* context) {
  // Adding a context again replaces its step and moves it to the end.
  wait_source_remove(context);
  sources.push_back({step, context});
}

void wait_source_remove(void* context) {
  sources.erase(std::remove_if(sources.begin(), sources.end(), [&](const Source& s) { return s.context == context; }),
                sources.end());
}

WaitPlan wait_sources_run(int64_t now_ms) {
  WaitPlan plan;
  // A step must not start another pass: that would reassign running under this loop.
  running = sources;  // a step may change the list
  for (const Source& source : running) {
    if (std::none_of(sources.begin(), sources.end(), [&](const Source& s) { return s.context == source.context; }))
      continue;  // removed by an earlier step
    ++runs;
    Wakeup next = source.step(source.context, now_ms);
    if (next.at_ms >= 0 && (plan.at_ms < 0 || next.at_ms < plan.at_ms)) plan.at_ms = next.at_ms;
    if (next.port_byte) plan.byte_ports.push_back(next.port_byte);
  }
  return plan;
}

int wait_source_runs() { return runs; }

bool wait_sources_any() { return !sources.empty(); }

int wait_timeout(const WaitPlan& plan, int64_t now_ms, int timeout_ms) {
  if (plan.at_ms < 0) return timeout_ms;
  // A wake-up at 1050 with now 1000 and a limit of 200 gives 50; one already past gives 0.
  int64_t left = plan.at_ms > now_ms ? plan.at_ms - now_ms : 0;
  return timeout_ms < 0 || left < timeout_ms ? static_cast<int>(left) : timeout_ms;
}

void wait_sources_clear() {
  sources.clear();
  runs = 0;
}

WaitPlan wait_begin(int& timeout_ms) {
  int64_t now = clock_ms();
  WaitPlan plan = wait_sources_run(now);
  timeout_ms = wait_timeout(plan, now, timeout_ms);
  return plan;
}
