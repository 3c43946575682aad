// Memory for the link's coroutine frames (link/link_task.h): a frame freed is
// kept for the next one of its size, so that the many short steps of an
// exchange (one for each byte) reuse a few blocks instead of asking the
// allocator each time.
#pragma once

#include <cstddef>

void* frame_allocate(size_t bytes);
void frame_release(void* frame, size_t bytes);
