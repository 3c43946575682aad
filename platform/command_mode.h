// The platform as a command of the command line finds it: no terminal taken
// over and no keyboard, standard input and output left to the operator. A
// termination signal (Ctrl-C) ends the operation in progress as Ctrl-B ends it
// on the screens, and is remembered, so that the command can stop cleanly.
#pragma once

#include <string>

// Sets the back end up for a command, before its first operation; later calls do nothing.
void command_mode_start();

// The signal that asked the command to end (SIGINT, SIGTERM, SIGHUP), 0 if none.
int command_interrupted();

// The operator's next line from standard input, without its line end, waited
// for in the program's one wait (so the keep-alive goes on meanwhile). False
// at the end of the input or when a signal asked the command to end.
bool operator_read_line(std::string& line);

// Whether standard error is a terminal (progress is shown only there).
bool error_is_terminal();
