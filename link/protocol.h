// Bytes of the serial protocol between the programmer and the pager.
#pragma once

#include <cstdint>

constexpr uint8_t EOT = 0x04;  // mode command: back to operation mode
constexpr uint8_t ENQ = 0x05;  // enter service mode
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t SYN = 0x16;
constexpr uint8_t ETB = 0x17;
constexpr uint8_t NOT_IN_SERVICE = 'G';  // the pager's answer to SYN in operation mode
constexpr uint8_t GENERATE_ESID = 0x99;  // mode command: generate the ESID

constexpr uint8_t BANK_READ = 0xC0;
constexpr uint8_t BANK_WRITE = 0xA0;

// Read or write command of bank n: base + n shifted left one, with bit 0 the
// parity bit that gives the byte an even number of one bits.
constexpr uint8_t bank_command(uint8_t base, int bank) {
  uint8_t n = static_cast<uint8_t>(bank & 7);
  uint8_t parity = static_cast<uint8_t>((n ^ (n >> 1) ^ (n >> 2)) & 1);
  return static_cast<uint8_t>(base | (n << 1) | parity);
}

// Seconds each wait for the pager may take.
constexpr int REPLY_TIMEOUT = 10;
constexpr int ETB_ACK_TIMEOUT = 20;
constexpr int MODE_COMMAND_TIMEOUT = 200;
