// The back ends' side of the queued standard output and error
// (text_output_queue): what the one wait is to watch, and the writing when
// it may go on.
#pragma once

#include <vector>

// The descriptors with text kept that the wait is to watch for room.
void text_queue_waits(std::vector<int>& fds);
// Writes what the descriptors take now.
void text_queue_drain();
