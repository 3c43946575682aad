// Keys as a terminal sends them: xterm's bytes (application keypad on), or
// the kitty keyboard protocol's.
#pragma once

#include <string>

#include "platform/keycodes.h"
#include "drive/terminal_run/terminal_run.h"

std::string xterm_key(KeyCode key);
std::string kitty_key(KeyCode key);
void run_key(TerminalRun& run, KeyCode key);
void run_type(TerminalRun& run, const std::string& text);
