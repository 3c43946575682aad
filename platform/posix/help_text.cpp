#include "platform/help_text.h"

const char* help_serial_devices() {
  return "Serial devices:\n"
         "  KPAP_COM1   device of COM1 (default /dev/ttyS0)\n"
         "  KPAP_COM2   device of COM2 (default /dev/ttyS1)\n";
}

const char* help_port_examples() {
  return "a device path such as\n"
         "                   /dev/ttyUSB0";
}

const char* help_service_log() {
  return "Service log: every operation that reaches a pager, from the screens or a\n"
         "command, adds a line to $XDG_STATE_HOME/kpap/service-log.csv (by default\n"
         "~/.local/state/kpap/service-log.csv). KPAP_LOG=FILE names another file;\n"
         "KPAP_LOG= (empty) keeps no log. A command's --log FILE and --no-log win\n"
         "over KPAP_LOG.\n";
}
