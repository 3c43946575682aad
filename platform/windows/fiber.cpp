// Fibers as Windows has them: the thread becomes a fiber itself the first
// time one is resumed, and each switch is SwitchToFiber.
#include "platform/fiber.h"

#include <windows.h>

struct Fiber::State {
  Body body;
  void* context;
  LPVOID own = nullptr, resumer = nullptr;
  bool finished = false;
};

namespace {

Fiber* running = nullptr;
LPVOID thread_fiber = nullptr;

void WINAPI entry(LPVOID parameter) {
  auto* s = static_cast<Fiber::State*>(parameter);
  s->body(s->context);
  s->finished = true;
  SwitchToFiber(s->resumer);
}

}  // namespace

Fiber::Fiber(Body body, void* context) : state_(std::make_unique<State>()) {
  state_->body = body;
  state_->context = context;
}

Fiber::~Fiber() {
  if (state_->own) DeleteFiber(state_->own);
}

bool Fiber::finished() const { return state_->finished; }

Fiber* Fiber::current() { return running; }

void Fiber::resume() {
  State& s = *state_;
  if (s.finished || running) return;
  if (!thread_fiber) thread_fiber = ConvertThreadToFiber(nullptr);
  if (!s.own) s.own = CreateFiberEx(64 * 1024, STACK_BYTES, 0, entry, &s);  // committed as it grows
  s.resumer = thread_fiber;  // only ever resumed from outside every fiber
  running = this;
  SwitchToFiber(s.own);
  running = nullptr;
}

void Fiber::suspend() {
  Fiber* self = running;
  if (self) SwitchToFiber(self->state_->resumer);
}
