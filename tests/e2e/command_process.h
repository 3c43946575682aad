// kpap running a command without a terminal, as a script or an operator at a
// pipe would run it: standard input written by the test line by line,
// standard output and standard error read as they come. Standard error can
// be a pseudo-terminal instead, as an operator's terminal would be.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "drive/terminal_run/terminal_run.h"

struct CommandProcess {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  std::string out_text, err_text;
  bool exited = false;
  int status = 0;  // from waitpid, once exited

  CommandProcess() = default;
  CommandProcess(const CommandProcess&) = delete;
  CommandProcess& operator=(const CommandProcess&) = delete;
  ~CommandProcess();  // kills the program if it still runs
};

// Starts kpap with args, KPAP_COM1/KPAP_COM2 pointing nowhere unless env says otherwise.
bool command_start(CommandProcess& run, const std::vector<std::string>& args, const Environment& env = {},
                   bool error_on_terminal = false);
// The same with an operator's terminal: standard input and standard error
// one pseudo-terminal, the program's controlling terminal with it in front;
// run.in writes to it, run.err reads from it (echo included).
bool command_start_on_terminal(CommandProcess& run, const std::vector<std::string>& args, const Environment& env = {});
// Reads what came until condition holds; false after timeout_ms.
bool command_wait(CommandProcess& run, const std::function<bool()>& condition, int timeout_ms = 10000);
// Until standard error holds text count times.
bool command_wait_err(CommandProcess& run, const std::string& text, int count = 1, int timeout_ms = 10000);
void command_send(CommandProcess& run, const std::string& text);
void command_close_input(CommandProcess& run);
bool command_wait_exit(CommandProcess& run, int timeout_ms = 20000);
// The exit status, or -1 if the program did not exit normally.
int command_exit_status(const CommandProcess& run);
