// The options that come before any command: help, version, the port list and
// the devices of COM1/COM2.
#pragma once

// Parses argv from argv[1] on up to the first argument that is not one of these
// options (a command), which it leaves in first_argument. Returns -1 when the
// program is to go on, else the exit status after it has done what the options
// asked: the help (help_text on stdout), the version, the port list, or a
// usage error on stderr.
int program_options(int argc, char** argv, const char* help_text, int& first_argument);

// The lines that follow a usage error.
extern const char SHORT_USAGE[];
