/*
 * Supplies the platform's pieces of the help as string literals, so the pointers stay valid for
 * the whole run and are never freed. The functions only return wording: the variables and options
 * they name are not read here, so a change of behaviour elsewhere needs its text changed by hand.
 */
#include "platform/help_text.h"

const char* help_serial_devices() {
  return "Serial devices:\n"
         "  KPAP_COM1   device of COM1 (default /dev/ttyS0)\n"
         "  KPAP_COM2   device of COM2 (default /dev/ttyS1)\n";
}

// The second line carries its own indentation, the same as in help_station_ports, and no newline
// ends the text: whatever is printed next continues the line.
const char* help_port_examples() {
  return "a device path such as\n"
         "                   /dev/ttyUSB0";
}

const char* help_station_ports() {
  return "                   (repeat it for each station; /dev/serial/by-id names keep\n"
         "                   a station's port when adapters are plugged in again)\n";
}

const char* help_service_log() {
  return "Service log: every operation that reaches a pager, from the screens or a\n"
         "command, adds a line to $XDG_STATE_HOME/kpap/service-log.csv (by default\n"
         "~/.local/state/kpap/service-log.csv). KPAP_LOG=FILE names another file;\n"
         "KPAP_LOG= (empty) keeps no log. A command's --log FILE and --no-log win\n"
         "over KPAP_LOG.\n";
}

// Only the assignment, with nothing after the equals sign: the empty value that help_service_log
// describes.
const char* help_log_off() { return "KPAP_LOG="; }

const char* help_display() { return "terminal"; }

const char* help_display_notes() {
  return "Terminals: the keypad steps the capcodes only where the terminal reports\n"
         "NumLock on (the Linux console, kitty); elsewhere type the capcode.\n"
         "Under tmux Ctrl-B is tmux's prefix: press it twice (tmux passes the second\n"
         "on) or change the prefix; for Esc set 'set -sg escape-time 10' in tmux and\n"
         "'maptimeout 10' in GNU screen, which also needs 'altscreen on'. Open the\n"
         "terminal at 80 x 25 (xterm -geometry 80x25), 80 x 26 under tmux's status\n"
         "line. KPAP_COLORS=16|256|truecolor sets the colours.\n";
}
