// A bounded wait on one descriptor of a client library (a database
// connection's socket), for callers that must not wait longer than they say.
#pragma once

// Waits up to timeout_ms for fd to be readable (or writable, with for_write).
// 1 ready, 0 the time ran out, -1 the wait failed.
int descriptor_wait(int fd, bool for_write, int timeout_ms);
