// What each fiber (platform/fiber.h) waits for while it is suspended, so that
// the one wait outside every fiber sleeps on all of it: a back end's wait,
// called inside a fiber, records its wait here and suspends the fiber; called
// outside, it also wakes for whatever a suspended fiber waits for.
#pragma once

#include <cstdint>
#include <vector>

struct Port;

struct FiberWait {
  Port* port = nullptr;  // a byte (or room) on it ends the wait; nullptr: none
  bool for_room = false;
  int64_t until_ms = -1;  // the clock_ms() at which it ends anyway; -1 never
};

// Inside a fiber: records what it waits for and suspends it until it is
// resumed (then the caller looks again). False outside every fiber: the
// caller waits itself.
bool fiber_wait(const FiberWait& wait);
// Whether any fiber is suspended in a wait now.
bool fiber_waiting();
// The waits of the fibers suspended in one now.
std::vector<FiberWait> fiber_waits();
// The earliest until_ms of them (-1: none), no later than at_ms if that is not -1.
int64_t fiber_waits_until(int64_t at_ms);

// The start of a back end's one sleep on waits (platform.h's PortWaitFor):
// inside a fiber the wait (for one port at most) is handed to the loop
// outside and true returned, nothing more to do; else the registered
// sources run, timeout_ms is cut to their earliest wake-up and the fibers',
// and plan says on which ports the sources want a byte.
struct PortWaitFor;
struct WaitPlan;
bool wait_begin(const PortWaitFor* waits, int count, int& timeout_ms, WaitPlan& plan);
