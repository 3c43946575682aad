// The program entry: the usual --help and --version, a check that there is a
// terminal to run in, then the whole run on the terminal back end.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/startup.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr char USAGE[] =
    "Usage: kpap [--help | --version]\n"
    "\n"
    "Kestrelwave Pager Address Programmer: puts a Kestrelwave pager on a serial\n"
    "port into service mode, reads, edits and writes back its settings, and saves\n"
    "and loads settings files. It runs in a terminal of at least 80 x 25.\n"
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
    "  Ctrl-L        repaint the screen (the terminal's key, not the PC's)\n"
    "  Esc           quit\n"
    "\n"
    "On a field: type digits or a name and confirm with Enter (Esc abandons the\n"
    "entry); Space steps a choice to its next value.\n";

constexpr char NO_TERMINAL[] = "kpap: standard input and output must be a terminal\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kpap %s\n", KPAP_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  if (const char* refusal = terminal_refusal()) {
    std::fputs(refusal, stderr);
    return 1;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !terminal_start()) {
    std::fputs(NO_TERMINAL, stderr);
    return 1;
  }
  int status = kpap_run();
  terminal_stop();
  return status;
}
