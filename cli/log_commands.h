// kpap log (export, import, push) and kpap status: the service log itself,
// from the file or the database alike.
#pragma once

struct CommandLine;

int command_log(const CommandLine& line);
int command_status(const CommandLine& line);
