// A piece of blocking work on a stack of its own, in the program's one
// thread: it runs when resumed, until it suspends itself (in a wait) or
// ends, and the code that resumed it goes on from there. Several stations of
// a bench each run their exchanges on one, and the one wait of the program
// lets each go on when what it waits for is ready. Nothing runs at the same
// time as anything else: a fiber only gives the thread back where it waits.
#pragma once

#include <cstddef>
#include <memory>

class Fiber {
 public:
  using Body = void (*)(void* context);
  // Address space reserved for each fiber's stack; pages are only taken as
  // they are touched, and a sanitizer's larger frames need the room.
  static constexpr size_t STACK_BYTES = 8 * 1024 * 1024;

  Fiber(Body body, void* context);
  ~Fiber();  // only once it has finished, or before it first ran
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Runs the fiber until it suspends or ends; from outside every fiber only.
  void resume();
  bool finished() const;

  // Inside a fiber: back to where it was resumed, until it is resumed again.
  static void suspend();
  // The fiber running now, nullptr outside every fiber.
  static Fiber* current();

  struct State;  // the back end's

 private:
  std::unique_ptr<State> state_;
};
