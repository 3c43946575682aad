// The command line front end: one command, run to its end without the
// screens and without touching the terminal's modes.
#pragma once

// Runs the command whose word is argv[0]; returns the exit status. A usage
// error is named on standard error, followed by short_usage.
int run_command_line(int argc, char** argv, const char* short_usage);

// The results a command or a leading option printed must have reached
// standard output whole (a full disk, a closed file): else what was done has
// failed (EXIT_FAILED instead of EXIT_DONE), and standard error says why.
int output_checked(int status);

// Exit statuses of every command (diff has its own meaning for 0 and 1).
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;  // 128 + SIGINT, as shells report it
