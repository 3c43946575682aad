// Placeholder until this piece is built.
#include "platform/platform.h"
#include "platform/screen.h"

void platform_bell() {}
KeyCode key_peek() { return 0; }
// The low byte 0x1B is 27, the value key_wait and key_echo return, so no caller blocks here.
KeyCode key_read() { return 0x011B; }
int key_wait() { return 27; }
int key_echo() { return 27; }
void key_idle() {}
void numlock_on() {}
void tone_on(int) {}
void tone_off() {}
void delay_ms(int) {}
long clock_seconds() { return 0; }
// Time stands still, and delay_ms returns at once.
int64_t clock_ms() { return 0; }
TickHandler tick_install(TickHandler) { return nullptr; }
void tick_restore(TickHandler) {}
// No port ever opens, and the port calls below answer to match.
bool port_open(char, char*, size_t) { return false; }
void port_close() {}
bool port_is_open() { return false; }
bool port_write(uint8_t) { return false; }
bool port_ready() { return false; }
int port_read(uint8_t*) { return -1; }
void port_discard_input() {}
void wait_port_or_key(int) {}
