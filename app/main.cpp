// The program entry: the leading options (help, version, port list, devices
// of COM1/COM2), a check that there is a terminal to run in, then the whole
// run on the terminal back end.
#include <cstdio>
#include <unistd.h>

#include "app/program_options.h"
#include "app/startup.h"
#include "platform/terminal/terminal.h"

namespace {

// The key list is kept by hand: the keys are bound in the commands table of app/main_loop.cpp, and
// Ctrl-B in app/startup.cpp, so a key changed there must be changed here too. The 80 x 25 comes
// from the 80-column bars and the footer on row 25.
constexpr char USAGE[] =
    "Usage: kpap [--com1 DEVICE] [--com2 DEVICE]\n"
    "       kpap --list-ports | --help | --version\n"
    "\n"
    "Kestrelwave Pager Address Programmer: puts a Kestrelwave pager on a serial\n"
    "port into service mode, reads, edits and writes back its settings, and saves\n"
    "and loads settings files. It runs in a terminal of at least 80 x 25.\n"
    "\n"
    "Options:\n"
    "  --com1 DEVICE   the device of COM1, over KPAP_COM1\n"
    "  --com2 DEVICE   the device of COM2, over KPAP_COM2\n"
    "  --list-ports    list the serial devices present and whether kpap can use\n"
    "                  them, without opening any\n"
    "  -h, --help      show this help\n"
    "  -V, --version   show the version\n"
    "\n"
    "Serial devices:\n"
    "  KPAP_COM1   device of COM1 (default /dev/ttyS0)\n"
    "  KPAP_COM2   device of COM2 (default /dev/ttyS1)\n"
    "\n"
    "Keys on the settings screens:\n"
    "  Up, Down      previous, next field       PgUp, PgDn   other page\n"
    "  F1            load settings from a file  F2           save settings to a file\n"
    "  F3            read the pager             F4           write the pager\n"
    "  F5            service mode, then read    F6           back to operation mode\n"
    "  F7            switch COM1 / COM2         F8           default settings\n"
    "  keypad 1 2 3  capcode A +1, -1, +8       keypad 4 5 6 capcode B +1, -1, +8\n"
    "  Ctrl-B        break off a wait for the pager\n"
    "  Esc           quit\n"
    "\n"
    "On a field: type digits or a name and confirm with Enter (Esc abandons the\n"
    "entry); Space steps a choice to its next value.\n";

constexpr char NO_TERMINAL[] = "kpap: standard input and output must be a terminal\n";

}  // namespace

int main(int argc, char** argv) {
  int first_argument = 1;
  // A status of 0 or more ends the program with that exit code; a negative one lets the run go on.
  int status = program_options(argc, argv, USAGE, first_argument);
  if (status >= 0) return status;
  // An argument left over is refused before the terminal is touched: with argc 2 and
  // first_argument still 1, argv[1] is named and the exit status is 2.
  if (first_argument < argc) {
    std::fprintf(stderr, "kpap: unexpected argument '%s'\n%s", argv[first_argument], SHORT_USAGE);
    return 2;
  }
  // The order matters: terminal_start is tried only when both streams are terminals, so redirected
  // input or output ends here with status 1 and the terminal not started. A failed start gives the
  // same message.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !terminal_start()) {
    std::fputs(NO_TERMINAL, stderr);
    return 1;
  }
  status = kpap_run();
  // Comes after kpap_run, which still clears the screen on its way out; the status is held
  // meanwhile and returned last.
  terminal_stop();
  return status;
}
