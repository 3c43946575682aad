// A link's exchanges as C++20 coroutines, so that several links can run
// theirs at the same time in the one thread.
//
// Every exchange step that waits (for a byte, for room on the port, for a
// pause) is a LinkTask: it runs until it has to wait, then records in its
// link what it waits for (Link::waiting) and suspends; whoever drives the
// link sleeps in the platform's event loop until that has come and resumes
// it. A step that awaits another resumes when that one has ended.
//
// Two drivers: link_run runs one link's task to its end, making for each
// wait exactly the call the link would make alone (wait_port_or_key or
// delay_ms); LinkLoop runs the tasks of many links at once, sleeping until
// any of their waits may be over and resuming each link whose wait is. As
// each link decides again on every resumption what it waits for and until
// when, its bytes and their timing are the same however many run beside it.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "platform/frame_pool.h"

class Link;

// What a suspended exchange of a link waits for.
struct LinkWaiting {
  std::coroutine_handle<> resume;  // the step to resume; null when the link waits for nothing
  int timeout_ms = 0;
  int64_t until_us = 0;   // clock_us when timeout_ms will have passed
  bool for_room = false;  // room to send a byte, instead of a received byte
  bool pause = false;     // a plain pause of timeout_ms (nothing ends it sooner)
};

template <typename T>
class [[nodiscard]] LinkTask {
 public:
  struct promise_type {
    T value{};
    std::exception_ptr failure;
    std::coroutine_handle<> continuation;

    static void* operator new(size_t bytes) { return frame_allocate(bytes); }
    static void operator delete(void* frame, size_t bytes) { frame_release(frame, bytes); }

    LinkTask get_return_object() { return LinkTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Ending {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> done) noexcept {
        std::coroutine_handle<> next = done.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    Ending final_suspend() noexcept { return {}; }
    void return_value(T result) { value = std::move(result); }
    void unhandled_exception() { failure = std::current_exception(); }
  };

  LinkTask(LinkTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  LinkTask& operator=(LinkTask&&) = delete;
  ~LinkTask() {
    if (handle_) handle_.destroy();
  }

  // Awaited by another step: runs now, and resumes that step when it ends.
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  T await_resume() { return result(); }

  // For the drivers: run until the first wait, ended yet, the result (or what it threw).
  void start() { handle_.resume(); }
  bool done() const { return handle_.done(); }
  T result() {
    if (handle_.promise().failure) std::rethrow_exception(handle_.promise().failure);
    return std::move(handle_.promise().value);
  }

 private:
  explicit LinkTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

// The innermost wait of a step: co_await link_wait(link, ...).
struct LinkWait {
  LinkWaiting& waiting;
  LinkWaiting request;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> step) noexcept {
    waiting = request;
    waiting.resume = step;
  }
  void await_resume() noexcept { waiting = LinkWaiting{}; }
};
// Until a byte comes on the link's port (for_room: there is room to send one)
// or timeout_ms have passed, or a key comes (which the cancel check may take).
LinkWait link_wait(Link& link, int timeout_ms, bool for_room = false);
// The same for a byte, to the microsecond.
LinkWait link_wait_us(Link& link, int64_t microseconds);
// A pause of milliseconds, the keep-alive of every link going on meanwhile.
LinkWait link_pause(Link& link, int milliseconds);

// Resumes the step the link waits in, once (the driver has waited for it).
void link_resume(Link& link);
// Whether what the link waits for may have come: its time is up, its port
// has what it waits for, or (not in a pause) it was cancelled. A link
// resumed too soon looks again and waits again, as after any wake-up.
bool link_wait_over(Link& link, int64_t now_us);
// One wait of the link as it would make it alone.
void link_wait_alone(Link& link);

// Runs task on link to its end, each wait as the link alone makes it.
template <typename T>
T link_run(Link& link, LinkTask<T> task) {
  task.start();
  while (!task.done()) {
    link_wait_alone(link);
    link_resume(link);
  }
  return task.result();
}

// The exchanges of many links at once in the one thread: each link added
// with the task it runs (started at once, up to its first wait); run()
// returns once every task has ended. The tasks belong to the caller, who
// reads their results afterwards. A key wakes the loop once, for the links'
// cancel checks to take it (the screens' take every key); one that none takes
// stays waiting and does not wake it again.
class LinkLoop {
 public:
  template <typename T>
  void add(Link& link, LinkTask<T>& task) {
    task.start();
    links_.push_back(&link);
  }
  void run();

 private:
  std::vector<Link*> links_;
};
