// The paragraphs of the program's help that differ between systems: the
// devices COM1 and COM2 stand for, the ports -p takes besides them, and
// where the service log lives.
#pragma once

const char* help_serial_devices();
// What follows "COM1 (default), COM2 or " in a command's help, broken after
// its first words onto the option text's second line.
const char* help_port_examples();
const char* help_service_log();
