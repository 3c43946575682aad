// The log's time stamps as instants, for filters by time and for checking
// a line before a database stores it.
#pragma once

#include <cstdint>
#include <string_view>

// A time stamp of the log (ISO 8601 with its offset, to the second or the
// millisecond; Z for +00:00) as milliseconds since the epoch; false when it is none.
bool log_time_ms(std::string_view text, int64_t& ms);

// Milliseconds since the epoch by the system's calendar clock.
int64_t wall_clock_ms();
