// The sources registered with the event loop (platform.h), kept once for
// every back end: before each sleep the loop runs them all and sleeps no
// longer than the earliest wake-up any of them asks for.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

struct WaitPlan {
  int64_t at_ms = -1;               // the earliest wake-up asked for, -1 none
  std::vector<Port*> byte_ports;    // ports whose next received byte wakes the loop
};

// Runs every registered source at now_ms, in the order they were added.
// A source may add or remove sources (itself included) while it runs.
WaitPlan wait_sources_run(int64_t now_ms);
// How many times any source has run (the tests' count of the loop's passes).
int wait_source_runs();
// Whether any source is registered.
bool wait_sources_any();
// The timeout of a sleep that wakes at plan.at_ms at the latest (-1: none),
// no longer than timeout_ms (-1: no limit).
int wait_timeout(const WaitPlan& plan, int64_t now_ms, int timeout_ms);
// The start of a back end's one sleep: the sources run, timeout_ms is cut
// to their earliest wake-up, and the plan says on which ports they want a byte.
WaitPlan wait_begin(int& timeout_ms);
// Removes every source (the tests' fresh start).
void wait_sources_clear();
