// What a process has cost so far, from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>

struct ProcessCost {
  int64_t cpu_ticks = 0;  // utime + stime from /proc/<pid>/stat, in clock ticks
  int64_t run_ns = -1;    // time on a CPU, all threads, from the scheduler's statistics (-1: not available)
  int64_t switches = 0;   // context switches of all threads: how often it woke up or was put off a CPU
  int64_t voluntary = 0;  // the voluntary ones alone: how often it went to sleep and woke again
};

bool process_cost(pid_t pid, ProcessCost& cost);
// The same for the calling thread alone.
bool thread_cost(ProcessCost& cost);
// Nanoseconds per clock tick of cpu_ticks.
int64_t tick_ns();
