/* The protocol bytes the minimal client uses, in C. The bench checks them
 * against link/protocol.h at compile time. */
#ifndef KPAP_BENCH_CLIENT_PROTOCOL_H
#define KPAP_BENCH_CLIENT_PROTOCOL_H

enum { CLIENT_ACK = 0x06, CLIENT_SYN = 0x16, CLIENT_ETB = 0x17, CLIENT_BANK_READ = 0xC0, CLIENT_BANK_WRITE = 0xA0 };

/* Bank n's command: base, n shifted left one, an even-parity bit 0. */
#define CLIENT_BANK_COMMAND(base, n) ((base) | ((n) << 1) | (((n) ^ ((n) >> 1) ^ ((n) >> 2)) & 1))

#endif
