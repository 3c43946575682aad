// The service log a command writes to, opened before any port is touched:
// a database server when --log or KPAP_LOG names one by its URI.
#pragma once

struct CommandLine;

// Opens the database log the line chooses, if it chooses one, into
// line.log.database. -1 to go on, else the exit status after saying why: 2
// where this build keeps no database log, 1 where the server cannot be used.
int open_chosen_log(CommandLine& line);
