// The pager link: serial port, contact handshake, mode commands, bank transfer, keep-alive.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Serial port (the device of port_digit) ----
void serial_init();
void serial_send(uint8_t byte);
int serial_receive(uint8_t* destination, int timeout_seconds);  // 0 byte, 2 Ctrl-B, 4 time-out, 25 device fault
int serial_ready();
// Opens the selected port if it is closed or broken; 0 or 25 (with serial_fault set).
int serial_reopen();
// Closes the port (F7); the next operation opens the newly selected one.
void serial_close();
// Device and reason of the last port failure ("/dev/ttyS0: Permission denied"), or "".
extern char serial_fault[160];

// ---- Contact and mode commands ----
int contact_pager();
int enter_service_mode();
int send_mode_command(uint8_t command);

// ---- Bank transfer ----
int read_bank(uint8_t* image, int offset);
int write_bank(uint8_t command, const uint8_t* image, int offset);
int read_options(uint8_t* image);
void write_options(uint8_t* image);

// ---- Keep-alive ----
void keepalive_tick();
