#include "platform/frame_pool.h"

#include <map>
#include <new>
#include <vector>

// Under AddressSanitizer a frame kept for reuse is poisoned until it is
// handed out again, so that a frame used after its step ended is reported.
#ifdef KPAP_FRAME_POISON
#include <sanitizer/asan_interface.h>
#define FRAME_POISON(frame, bytes) ASAN_POISON_MEMORY_REGION(frame, bytes)
#define FRAME_UNPOISON(frame, bytes) ASAN_UNPOISON_MEMORY_REGION(frame, bytes)
#else
#define FRAME_POISON(frame, bytes) ((void)(frame), (void)(bytes))
#define FRAME_UNPOISON(frame, bytes) ((void)(frame), (void)(bytes))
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
  std::vector<void*>& free = kept()[bytes];
  if (free.empty()) return ::operator new(bytes);
  void* frame = free.back();
  free.pop_back();
  FRAME_UNPOISON(frame, bytes);
  return frame;
}

void frame_release(void* frame, size_t bytes) {
  FRAME_POISON(frame, bytes);
  kept()[bytes].push_back(frame);
}
