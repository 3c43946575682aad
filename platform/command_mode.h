// The platform as a command of the command line finds it: no terminal taken
// over and no keyboard, standard input and output left to the operator. A
// termination signal (Ctrl-C) ends the operation in progress as Ctrl-B ends it
// on the screens, and is remembered, so that the command can stop cleanly.
#pragma once

#include <string>

// Sets the back end up for a command, before its first operation; later calls do nothing.
void command_mode_start();

// How many signals have asked the waits in progress to end, each one waking
// every wait. Each link compares it with the count it has taken, so that one
// signal ends the waits of every link of the command.
int command_signal_count();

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
// written and read back): the first signal is left to the links that do not
// hold it (a link holding it lets its step go on to its end), and a second
// one ends every wait. Not held, the first ends the waits and a second ends
// the program. Holds nest: several stations' writes hold it until the last
// one ends. Does nothing outside a command (the screens handle their own signals).
void command_hold_interrupt(bool hold);

// The operator's next line from standard input, without its line end, waited
// for in the program's one wait (so the keep-alive goes on meanwhile). False
// at the end of the input or when a signal asked the command to end.
bool operator_read_line(std::string& line);

// The operator's next line if a whole one has come, without waiting: what
// standard input holds now is taken, and true returned with a line; false
// with ended set once the input has ended and every line was handed out.
bool operator_poll_line(std::string& line, bool& ended);
// While on, the program's one wait also ends when standard input has
// something, where the back end can wait on it: true then. Where it cannot
// (false), the caller looks at the input now and then.
bool operator_watch(bool on);
// Watched, standard input has something not yet taken.
bool operator_input_ready();

// Whether standard error is a terminal (progress is shown only there).
bool error_is_terminal();
// The width and height of the terminal on standard error now; 0 where it has none or tells none.
int error_terminal_columns();
int error_terminal_rows();
// How many times that terminal has changed its size (SIGWINCH), each one
// waking the program's one wait, so that what is drawn fits it again at once.
int command_resize_count();

// Whether standard input is a terminal (an operator typing, not a script).
bool input_is_terminal();

// On a terminal: drops everything typed so far and not yet taken as an
// answer (the kernel's queue and the lines read ahead), so that the next
// answer is one typed after the question was shown. From a pipe: nothing.
void operator_discard_typed();

// While an operation runs with a terminal on standard input, that terminal
// is taken out of canonical mode and echo: a typed Ctrl-B then breaks off a
// wait for the pager as on the screens (operator_take_ctrl_b, for the link's
// cancel check), anything else typed is dropped.
// begin is true when it did so; end gives the terminal its modes back (so
// does a second termination signal before it ends the program).
bool operator_keys_begin();
void operator_keys_end();
// True once for each Ctrl-B typed there while its keys are taken.
bool operator_take_ctrl_b();

// While a board is redrawn in place, what the operator types is not echoed
// (lines are still read whole): an echo would leave stale copies of the
// board's rows. off is true when it did so; on gives the echo back (so does
// a second termination signal before it ends the program).
bool operator_echo_off();
void operator_echo_on();
