// The four groups of figures; each adds its rows to the table.
#pragma once

#include <string>

struct BenchOptions {
  std::string kpap;
  std::string client;  // the minimal C client
  std::string sim;     // kpap-pager-sim, for the programming bench
  bool pace = false;   // also the wall-clock of F3 and F4 at 9600 bit/s
  bool spin = false;   // read the line without sleeping
  int link_runs = 9;   // unpaced F3 and F4 of each programmer
  int paced_runs = 3;
  int idle_seconds = 30;
  int syn_periods = 2;  // keep-alive periods of the idle figures in service mode
  int startup_runs = 11;
  int batch_pagers = 50;  // the command line's batch
  std::string trace;  // a file for every turnaround of every exchange, when not empty
};

void measure_link(const BenchOptions& options);
void measure_idle(const BenchOptions& options);
void measure_drawing(const BenchOptions& options);
void measure_startup(const BenchOptions& options);
void measure_command_line(const BenchOptions& options);
void measure_stations(const BenchOptions& options);
void measure_links(const BenchOptions& options);
void measure_service_log(const BenchOptions& options);
