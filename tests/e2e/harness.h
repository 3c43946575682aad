// What the end-to-end tests run: kpap and its simulated pager, each on a
// pseudo-terminal of its own, kpap's screen read back through a terminal
// emulator, and kpap or the simulator without a terminal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keycodes.h"
#include "drive/terminal_run/plain_run.h"
#include "drive/terminal_run/terminal_keys.h"
#include "drive/terminal_run/terminal_run.h"

// kpap started with env on top of the defaults, past its banner: the first
// settings page is on screen.
bool kpap_start(TerminalRun& run, const Environment& env = {});
// Space on the choice field of row: true once its value reads text and the key
// loop has taken over again. A key sent before that would count as typed
// ahead and be refused; the cursor coming back to column 54 is the sign.
bool kpap_step_choice(TerminalRun& run, int row, const std::string& text);

// kpap-pager-sim in the background on its own pseudo-terminal.
struct PagerSim {
  pid_t pid = -1;
  std::string path;  // the pseudo-terminal the program is to open

  PagerSim() = default;
  PagerSim(const PagerSim&) = delete;
  PagerSim& operator=(const PagerSim&) = delete;
  ~PagerSim();  // kills the simulator if it still runs
};
// Starts the simulator with args and waits for the path it serves.
bool sim_start(PagerSim& sim, const std::vector<std::string>& args = {});
// SIGTERM and wait; the exit status from waitpid.
int sim_stop(PagerSim& sim);

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> file_bytes(const std::string& path);
