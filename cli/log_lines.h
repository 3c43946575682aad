// The service log's lines as one reading, from the file or the database alike.
#pragma once

#include <cstdint>
#include <string>

#include "service_log/log_reader.h"

struct CommandLine;

// The lines of the chosen log; only those of plan (by its known name: its
// file name in any case) when plan is given, and from since_ms on. A file
// log that is not there yet has no line. False with why when it cannot be read.
bool read_log(const CommandLine& line, const std::string& plan, int64_t since_ms, LogReading& reading,
              std::string& error);
