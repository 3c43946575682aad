// Fibers on ucontext: each has a stack of its own, switched to and from
// with swapcontext. The stack is mapped, not allocated: its pages are taken
// only as they are used, and an inaccessible page below it turns an
// overflow into a fault at once instead of a write into someone's memory.
// Under AddressSanitizer every switch is announced, so that it follows the
// stack in use.
#include "platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define KPAP_ANNOUNCE_SWITCHES 1
#endif

struct Fiber::State {
  Body body;
  void* context;
  unsigned char* mapping = nullptr;  // the guard page, then the stack
  size_t mapping_size = 0;
  unsigned char* stack = nullptr;
  ucontext_t own{}, resumer{};
  bool started = false, finished = false;
  void* fake_stack = nullptr;
  const void* resumer_bottom = nullptr;
  size_t resumer_size = 0;
};

namespace {

Fiber* running = nullptr;

// From a's stack to b's: a (to be) switched back to later.
void switch_to(ucontext_t* from, ucontext_t* to, void** fake_stack, const void* bottom, size_t size) {
#ifdef KPAP_ANNOUNCE_SWITCHES
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
  (void)fake_stack, (void)bottom, (void)size;
#endif
  swapcontext(from, to);
}

void switched(void* fake_stack, Fiber::State& s, bool into_fiber) {
#ifdef KPAP_ANNOUNCE_SWITCHES
  if (into_fiber)
    __sanitizer_finish_switch_fiber(fake_stack, &s.resumer_bottom, &s.resumer_size);
  else
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#else
  (void)fake_stack, (void)s, (void)into_fiber;
#endif
}

// makecontext passes ints: the state's address in two halves.
void trampoline(unsigned high, unsigned low) {
  auto* s = reinterpret_cast<Fiber::State*>((static_cast<uintptr_t>(high) << 32) | low);
  switched(nullptr, *s, true);
  s->body(s->context);
  s->finished = true;
  // Back for good: this stack is not announced as one to come back to.
  switch_to(&s->own, &s->resumer, nullptr, s->resumer_bottom, s->resumer_size);
}

}  // namespace

Fiber::Fiber(Body body, void* context) : state_(std::make_unique<State>()) {
  state_->body = body;
  state_->context = context;
  size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t size = guard + STACK_BYTES;
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) abort();  // no address space left: nothing sensible goes on
  mprotect(mapping, guard, PROT_NONE);
  state_->mapping = static_cast<unsigned char*>(mapping);
  state_->mapping_size = size;
  state_->stack = state_->mapping + guard;
}

Fiber::~Fiber() { munmap(state_->mapping, state_->mapping_size); }

bool Fiber::finished() const { return state_->finished; }

Fiber* Fiber::current() { return running; }

void Fiber::resume() {
  State& s = *state_;
  if (s.finished || running) return;
  if (!s.started) {
    s.started = true;
    getcontext(&s.own);
    s.own.uc_stack.ss_sp = s.stack;
    s.own.uc_stack.ss_size = STACK_BYTES;
    s.own.uc_link = nullptr;
    auto address = reinterpret_cast<uintptr_t>(&s);
    makecontext(&s.own, reinterpret_cast<void (*)()>(trampoline), 2, static_cast<unsigned>(address >> 32),
                static_cast<unsigned>(address & 0xFFFFFFFFu));
  }
  running = this;
  void* fake_stack = nullptr;
  switch_to(&s.resumer, &s.own, &fake_stack, s.stack, STACK_BYTES);
  switched(fake_stack, s, false);
  running = nullptr;
}

void Fiber::suspend() {
  Fiber* self = running;
  if (!self) return;
  State& s = *self->state_;
  void* fake_stack = nullptr;
  switch_to(&s.own, &s.resumer, &fake_stack, s.resumer_bottom, s.resumer_size);
  switched(fake_stack, s, true);
}
