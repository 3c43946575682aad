/*
 * Supplies the Windows wording of the help as string literals, which callers may keep but must not
 * free.
 */
#include "platform/help_text.h"

const char* help_serial_devices() {
  return "Serial ports (Device Manager lists them under Ports, as kpap --list-ports does):\n"
         "  KPAP_COM1   port of COM1 (default COM1; COM7, COM12 or \\\\.\\COM12 for another)\n"
         "  KPAP_COM2   port of COM2 (default COM2)\n";
}

// Unlike the other two texts this ends without a newline, so the caller's line is still open after
// it.
const char* help_port_examples() {
  return "another port such as COM7\n"
         "                   or \\\\.\\COM12";
}

const char* help_service_log() {
  return "Service log: every operation that reaches a pager, from the screens or a\n"
         "command, adds a line to %LOCALAPPDATA%\\kpap\\service-log.csv.\n"
         "KPAP_LOG=FILE names another file; KPAP_LOG=NUL keeps no log.\n";
}
