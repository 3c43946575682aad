// The program entry: the leading options (help, version, port and field
// lists, devices of COM1/COM2); then a command, run without the screens and
// without touching the terminal; or else, in a terminal, the settings screens.
#include <cstdio>

#include "app/startup.h"
#include "cli/cli.h"
#include "cli/command_line.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/standard_streams.h"
#include "platform/text_output.h"
#include "program/options.h"

int main(int argc, char** argv) {
  standard_streams_reserve();  // before anything opens a file
  program_arguments(argc, argv);
  int first_argument = 1;
  int status = program_options(argc, argv, usage_text(), first_argument);
  if (status >= 0) return output_checked(status);
  if (first_argument < argc) return run_command_line(argc - first_argument, argv + first_argument, SHORT_USAGE);
  if (const char* refusal = screens_start()) {
    text_fputs(refusal, stderr);
    return EXIT_FAILED;
  }
  status = kpap_run();
  screens_stop();
  return status;
}
