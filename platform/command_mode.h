// The platform as a command of the command line finds it: no terminal taken
// over and no keyboard, standard input and output left to the operator. A
// termination signal (Ctrl-C) ends the operation in progress as Ctrl-B ends it
// on the screens, and is remembered, so that the command can stop cleanly.
#pragma once

#include <string>

// Sets the back end up for a command, before its first operation; later calls do nothing.
void command_mode_start();

// The signal that asked the command to end, 0 if none: SIGINT, SIGTERM,
// SIGHUP and SIGQUIT act as Ctrl-C; every other signal that would end the
// program is taken the same way, and named.
int command_interrupted();
// What the command says when a signal ended it: "interrupted", or
// "interrupted by SIGUSR1" for a signal other than Ctrl-C's kind.
std::string command_interrupt_text();
// Its exit status: 130 as for Ctrl-C, or 128 + the signal's number.
int command_interrupt_status();

// Held around a step that should not be cut short (a pager's banks being
// written and read back): the first such signal is only remembered, and the
// step goes on to its end; a second one ends its waits as the first would
// have. Not held, the first ends the waits and a second ends the program.
// Does nothing outside a command (the screens handle their own signals).
void command_hold_interrupt(bool hold);

// The operator's next line from standard input, without its line end, waited
// for in the program's one wait (so the keep-alive goes on meanwhile). False
// at the end of the input or when a signal asked the command to end.
bool operator_read_line(std::string& line);

// Whether standard error is a terminal (progress is shown only there).
bool error_is_terminal();

// One id for this run of the program: the wall-clock time it is asked in
// milliseconds, a dash and the process id ("1798519200123-4242").
std::string command_run_id();

// Whether standard input is a terminal (an operator typing, not a script).
bool input_is_terminal();

// On a terminal: drops everything typed so far and not yet taken as an
// answer (the kernel's queue and the lines read ahead), so that the next
// answer is one typed after the question was shown. From a pipe: nothing.
void operator_discard_typed();

// While an operation runs with a terminal on standard input, that terminal
// is taken out of canonical mode and echo: a typed Ctrl-B then breaks off a
// wait for the pager as on the screens, anything else typed is dropped.
// begin is true when it did so; end gives the terminal its modes back (so
// does a second termination signal before it ends the program).
bool operator_keys_begin();
void operator_keys_end();
