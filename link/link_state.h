// State shared between the foreground and the keep-alive tick handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

extern std::atomic<uint16_t> link_busy;          // a foreground operation owns the line
extern std::atomic<uint16_t> service_mode;       // the pager was put into service mode
extern std::atomic<uint16_t> keepalive_pending;  // a keep-alive SYN awaits its drain
extern std::atomic<uint16_t> tick_count;         // ticks towards the next keep-alive SYN
extern std::atomic<uint16_t> port_base;          // 0x3F8 (COM1) or 0x2F8 (COM2)
extern std::atomic<char> port_digit;             // '1' or '2'
extern TickHandler saved_tick_vector;

// Held by the tick handler for a whole run, and by the foreground whenever it
// sets link_busy or opens, closes or reopens the port: once the foreground
// holds the line, no run of the handler is in progress and none touches it.
extern std::mutex link_mutex;

constexpr uint16_t COM1_BASE = 0x3F8;
constexpr uint16_t COM2_BASE = 0x2F8;

// Sets link_busy under link_mutex, so no keep-alive run overlaps what follows.
void claim_link();
