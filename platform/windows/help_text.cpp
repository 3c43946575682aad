/*
 * Returns the Windows wording for parts of the help as string literals, which live as long as the
 * program and must not be freed or changed.
 */
#include "platform/help_text.h"

const char* help_serial_devices() {
  return "Serial ports (Device Manager lists them under Ports, as kpap --list-ports does):\n"
         "  KPAP_COM1   port of COM1 (default COM1; COM7, COM12 or \\\\.\\COM12 for another)\n"
         "  KPAP_COM2   port of COM2 (default COM2)\n";
}

// No line break ends this text, so what the caller prints next continues the line.
const char* help_port_examples() {
  return "another port such as COM7\n"
         "                   or \\\\.\\COM12";
}

const char* help_station_ports() {
  return "                   (repeat it for each station; a USB adapter keeps its COM\n"
         "                   number when plugged into the same socket again)\n";
}

// The percent signs are single, so the text must be printed as data, not as a printf format.
const char* help_service_log() {
  return "Service log: every operation that reaches a pager, from the screens or a\n"
         "command, adds a line to %LOCALAPPDATA%\\kpap\\service-log.csv.\n"
         "KPAP_LOG=FILE names another file; KPAP_LOG=NUL keeps no log. A command's\n"
         "--log FILE and --no-log win over KPAP_LOG.\n";
}

// The same setting as in help_service_log; change both together.
const char* help_log_off() { return "KPAP_LOG=NUL"; }

const char* help_display() { return "console window"; }

const char* help_display_notes() {
  return "Console window: the keypad steps the capcodes while NumLock is on;\n"
         "otherwise type the capcode. Give the window at least 80 x 25 (its\n"
         "Properties, Layout); --ascii suits a font without the box glyphs.\n";
}
