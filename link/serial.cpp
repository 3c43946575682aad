// Placeholder until this piece is built.
#include "link/link.h"

char serial_fault[160];
void serial_init() {}
void serial_send(uint8_t) {}
int serial_receive(uint8_t*, int) { return 4; }
int serial_ready() { return 0; }
int serial_reopen() { return 25; }
void serial_close() {}
