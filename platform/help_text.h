// The paragraphs of the program's help that differ between systems: the
// devices COM1 and COM2 stand for, and where the service log lives.
#pragma once

const char* help_serial_devices();
const char* help_service_log();
