#include "platform/frame_pool.h"

#include <map>
#include <new>
#include <vector>

// Under the sanitizers every frame goes back to the allocator, so that a
// frame used after its step ended is reported instead of reused.
#ifndef KPAP_FRAME_POOL
#define KPAP_FRAME_POOL 1
#endif

namespace {

// Freed frames by size; a handful of sizes, a few frames deep each. Never
// destroyed: a frame may be released after the program's statics are gone.
std::map<size_t, std::vector<void*>>& kept() {
  static auto* frames = new std::map<size_t, std::vector<void*>>;
  return *frames;
}

}  // namespace

void* frame_allocate(size_t bytes) {
  if constexpr (!KPAP_FRAME_POOL) return ::operator new(bytes);
  std::vector<void*>& free = kept()[bytes];
  if (free.empty()) return ::operator new(bytes);
  void* frame = free.back();
  free.pop_back();
  return frame;
}

void frame_release(void* frame, size_t bytes) {
  if constexpr (!KPAP_FRAME_POOL)
    ::operator delete(frame);
  else
    kept()[bytes].push_back(frame);
}
