// The paragraphs of the program's help that differ between systems: the
// devices COM1 and COM2 stand for, the ports -p takes besides them, where the
// service log lives and how it is turned off, and what the screens are shown in.
#pragma once

const char* help_serial_devices();
// What follows "COM1 (default), COM2 or " in a command's help, broken after
// its first words onto the option text's second line.
const char* help_port_examples();
// The option text's lines after a batch's -p: how a station keeps its port.
const char* help_station_ports();
const char* help_service_log();
// The setting of KPAP_LOG that keeps no log, as the operator types it.
const char* help_log_off();
// What the settings screens are shown in: "terminal", "console window".
const char* help_display();
// The paragraph after the screens' keys: where the keypad steps, and the displays' quirks.
const char* help_display_notes();
