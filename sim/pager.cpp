/*
 * Plays the pager's half of the serial protocol one byte at a time. sim_byte counts the byte, lets
 * the first matching fault rule answer it, and otherwise hands it on by phase: command starts a
 * transfer, reading and writing carry it through and bring the phase back to idle. What has to be
 * remembered between bytes is kept in SimPager, so sim_reset comes before any other call on a
 * pager. Replies are appended to a vector with their delay; no clock is read here. The parse
 * functions turn a fault script into the fields that these steps consult.
 */
#include "sim/pager.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bytes of the link, as the pager sees them.
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t SYN = 0x16;
constexpr uint8_t ETB = 0x17;
constexpr uint8_t NOT_IN_SERVICE = 'G';
constexpr uint8_t GENERATE_ESID = 0x99;
constexpr uint8_t BANK_READ = 0xC0;
constexpr uint8_t BANK_WRITE = 0xA0;

// Memory as delivered: the programmer's start-up settings, and an ESID.
const uint8_t start_memory[SIM_MEMORY_BYTES] = {
    0x07, 0x02, 0xCA, 0x92, 0x00, 0x22, 0x80, 0x0C, 0x57, 0x80, 0x18, 0x8C, 0x80, 0x18, 0x8C, 0x80,  //
    0xFF, 0x80, 0x20, 0x8A, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB3, 0x8F, 0x00, 0x00,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                  //
    ' ', ' ', ' ', ' ', 'V', 'A', 'R', 'O', 'D', 'Y', 'N', 'E', ' ', ' ', ' ', ' ',                  //
    ' ', ' ', 'K', 'E', 'S', 'T', 'R', 'E', 'L', 'W', 'A', 'V', 'E', ' ', ' ', ' ',                  //
    0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x20, 0x6A, 0x97,  //
    0x21, 0x43, 0x65, 0x07, 0x34, 0x92, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0,                    //
};

// Bank commands carry the bank in bits 3 to 1 and a parity bit in bit 0. Reading bank 2 is 0xC5,
// with four bits set; 0xC4 has three and is refused.
bool even_parity(uint8_t byte) { return __builtin_popcount(byte) % 2 == 0; }

// Replies to faults pass through here too, so the delay and the doubling apply to them as well.
void reply(SimPager& p, uint8_t byte, std::vector<SimReply>& out) {
  out.push_back({byte, p.reply_delay_us});
  if (p.answer_twice) out.push_back({byte, p.reply_delay_us});
}

// A linear congruential generator modulo 2^32. Its low bits repeat after short periods, so the
// lowest eight are dropped. The same seed gives the same sequence of ESIDs.
uint32_t next_random(SimPager& p) {
  p.esid_seed = p.esid_seed * 1103515245u + 12345u;
  return p.esid_seed >> 8;
}

// A new ESID into bank 7: seven BCD digits (the top one not 0), a word and four bytes.
void generate_esid(SimPager& p) {
  uint8_t* e = p.memory + SIM_ESID_BANK * SIM_BANK_BYTES;
  int digits[7];
  for (int i = 0; i < 6; ++i) digits[i] = static_cast<int>(next_random(p) % 10);
  // 1 to 9, so that the number keeps seven digits. digits[0] is the lowest, and two digits share a
  // byte with the lower one in the low nibble, the layout sim_set_esid uses too.
  digits[6] = 1 + static_cast<int>(next_random(p) % 9);
  e[0] = static_cast<uint8_t>(digits[0] | digits[1] << 4);
  e[1] = static_cast<uint8_t>(digits[2] | digits[3] << 4);
  e[2] = static_cast<uint8_t>(digits[4] | digits[5] << 4);
  e[3] = static_cast<uint8_t>(digits[6]);
  for (int i = 4; i < 10; ++i) e[i] = static_cast<uint8_t>(next_random(p));
  std::memset(e + 10, 0, SIM_BANK_BYTES - 10);
  ++p.esids_generated;
}

// The fault rule that answers this byte, if any.
const SimFault* fault_for(const SimPager& p, uint8_t byte) {
  // The first rule that matches wins, in script order. The counts already include the current
  // byte: with first 2 and count 3 the rule answers occurrences 2, 3 and 4.
  for (const SimFault& f : p.faults) {
    if (f.trigger >= 0 && f.trigger != byte) continue;
    int n = f.trigger < 0 ? p.bytes_seen : p.seen[byte];
    if (n < f.first) continue;
    if (f.count > 0 && n >= f.first + f.count) continue;
    return &f;
  }
  return nullptr;
}

void send_data_byte(SimPager& p, std::vector<SimReply>& out) {
  // index stays where it is, so further ACKs meet the same silence. For silent-bank=2.5 the bytes
  // 0 to 4 go out and the sixth does not; with 0 even the read command gets no answer, though the
  // phase is already reading.
  if (p.bank == p.silent_bank && p.index == p.silent_after) return;
  int address = p.bank * SIM_BANK_BYTES + p.index;
  reply(p, static_cast<uint8_t>(p.memory[address] ^ (address == p.corrupt_address ? 0xFF : 0)), out);
  ++p.index;
}

void command(SimPager& p, uint8_t byte, std::vector<SimReply>& out) {
  if (!p.service_mode) {
    // In operation mode the pager answers only the contact and the service-mode request.
    if (byte == SYN) reply(p, NOT_IN_SERVICE, out);
    if (byte == ENQ) {
      p.service_mode = true;
      reply(p, ACK, out);
    }
    return;
  }
  switch (byte) {
    case SYN:
      reply(p, SYN, out);
      return;
    case ENQ:
      reply(p, ACK, out);
      return;
    case EOT:
      p.service_mode = false;
      reply(p, ACK, out);
      return;
    case GENERATE_ESID:
      generate_esid(p);
      reply(p, ACK, out);
      return;
    default:
      break;
  }
  int base = byte & 0xF0;
  int bank = (byte >> 1) & 7;
  // A read command is answered with the first data byte itself, not with an ACK.
  if (even_parity(byte) && base == BANK_READ) {
    p.phase = SIM_READING;
    p.bank = bank;
    p.index = 0;
    send_data_byte(p, out);
    return;
  }
  // Bank 7 cannot be written: 0xAF has even parity but falls through to the NAK. Its contents
  // change through GENERATE_ESID or the functions that set an ESID.
  if (even_parity(byte) && base == BANK_WRITE && bank != SIM_ESID_BANK) {
    p.phase = SIM_WRITING;
    p.bank = bank;
    p.index = 0;
    reply(p, ACK, out);
    return;
  }
  reply(p, NAK, out);
}

void reading(SimPager& p, uint8_t byte, std::vector<SimReply>& out) {
  if (byte == ACK) {
    if (p.index < SIM_BANK_BYTES) {
      send_data_byte(p, out);
    } else if (p.bank != p.silent_bank || p.silent_after != SIM_BANK_BYTES) {
      p.phase = SIM_IDLE;
      reply(p, ETB, out);
    }
    return;
  }
  // Anything but ACK ends the read, and the phase has to be idle before command runs, since
  // command may start a new transfer.
  p.phase = SIM_IDLE;
  if (byte == NAK) {
    reply(p, NAK, out);
    return;
  }
  command(p, byte, out);  // the programmer gave up on the bank and starts anew
}

void writing(SimPager& p, uint8_t byte, std::vector<SimReply>& out) {
  if (p.index < SIM_BANK_BYTES) {
    // Collected apart from memory, so a write that is broken off leaves the bank as it was.
    // Control codes are data here: an EOT among the 16 bytes does not end service mode.
    p.incoming[p.index++] = byte;  // data, whatever its value
    reply(p, ACK, out);
    return;
  }
  p.phase = SIM_IDLE;
  if (byte != ETB) {
    reply(p, NAK, out);
    return;
  }
  std::memcpy(p.memory + p.bank * SIM_BANK_BYTES, p.incoming, SIM_BANK_BYTES);
  ++p.banks_stored;
  reply(p, ACK, out);
}

bool parse_int(const std::string& s, int base, int& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, base);
  // The limit keeps the value within int and also catches overflow, where strtol returns the
  // largest long.
  if (*end != '\0' || v < 0 || v > 1000000000) return false;
  value = static_cast<int>(v);
  return true;
}

bool parse_byte(const std::string& s, int& value) {
  std::string hex = s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0 ? s.substr(2) : s;
  return hex.size() <= 2 && parse_int(hex, 16, value) && value <= 255;
}

bool parse_when(const std::string& s, SimFault& f) {
  size_t x = s.find('x');
  // Sets first and count for fault_for: "2+" gives 2 and 0, "2x3" gives 2 and 3, a plain "4" gives
  // 4 and 1. Occurrences start at 1, so a first of 0 is refused.
  if (!s.empty() && s.back() == '+') {
    f.count = 0;
    return parse_int(s.substr(0, s.size() - 1), 10, f.first) && f.first > 0;
  }
  if (x != std::string::npos)
    return parse_int(s.substr(0, x), 10, f.first) && f.first > 0 && parse_int(s.substr(x + 1), 10, f.count) &&
           f.count > 0;
  f.count = 1;
  return parse_int(s, 10, f.first) && f.first > 0;
}

bool parse_item(SimPager& p, const std::string& item) {
  if (item == "twice") {
    p.answer_twice = true;
    return true;
  }
  if (item.rfind("delay=", 0) == 0) {
    int ms;
    if (!parse_int(item.substr(6), 10, ms)) return false;
    // Widened before multiplying, because parse_int allows values whose product with 1000 does not
    // fit in an int.
    p.reply_delay_us = static_cast<uint64_t>(ms) * 1000;
    return true;
  }
  if (item.rfind("corrupt=", 0) == 0) {
    return parse_int(item.substr(8), 10, p.corrupt_address) && p.corrupt_address < SIM_MEMORY_BYTES;
  }
  if (item.rfind("silent-bank=", 0) == 0) {
    std::string rest = item.substr(12);
    size_t dot = rest.find('.');
    int bank, after;
    if (dot == std::string::npos || !parse_int(rest.substr(0, dot), 10, bank) ||
        !parse_int(rest.substr(dot + 1), 10, after) || bank > 7 || after > SIM_BANK_BYTES)
      return false;
    p.silent_bank = bank;
    p.silent_after = after;
    return true;
  }
  size_t colon = item.find(':');
  if (colon == std::string::npos) return false;
  // The defaults stand when parts are left out: trigger -1 for '*', and first 1 with count 0,
  // which is every occurrence.
  SimFault f{-1, SIM_FAULT_NAK, 0, 1, 0};
  std::string trigger = item.substr(0, colon);
  std::string rest = item.substr(colon + 1);
  if (trigger != "*" && !parse_byte(trigger, f.trigger)) return false;
  size_t colon2 = rest.find(':');
  std::string action = rest.substr(0, colon2);
  if (colon2 != std::string::npos && !parse_when(rest.substr(colon2 + 1), f)) return false;
  if (action == "nak") {
    f.action = SIM_FAULT_NAK;
  } else if (action == "silent") {
    f.action = SIM_FAULT_SILENT;
  } else {
    int b;
    if (!parse_byte(action, b)) return false;
    f.action = SIM_FAULT_BYTE;
    f.byte = static_cast<uint8_t>(b);
  }
  // Added only once the whole item has parsed, so a malformed rule never reaches the list.
  p.faults.push_back(f);
  return true;
}

}  // namespace

void sim_reset(SimPager& p, bool service_mode) {
  std::memcpy(p.memory, start_memory, SIM_MEMORY_BYTES);
  p.service_mode = service_mode;
  p.phase = SIM_IDLE;
  p.bank = 0;
  p.index = 0;
  std::memset(p.incoming, 0, sizeof p.incoming);
  p.faults.clear();
  p.reply_delay_us = 0;
  p.answer_twice = false;
  p.silent_bank = -1;
  p.silent_after = 0;
  p.corrupt_address = -1;
  std::memset(p.seen, 0, sizeof p.seen);
  p.bytes_seen = 0;
  p.banks_stored = 0;
  p.esids_generated = 0;
  p.esid_seed = 20240611u;
}

uint32_t sim_next_pager_esid(long seed, int n) {
  // The result stays within 1000000 to 9999999, always seven digits. Seed 3 and n 1 give 1030001;
  // seed 903 gives the same, and n starts over at 10000.
  return 1000000u + static_cast<uint32_t>(seed % 900) * 10000u + static_cast<uint32_t>(n % 10000);
}

void sim_set_esid(SimPager& p, uint32_t esid) {
  uint8_t* e = p.memory + SIM_ESID_BANK * SIM_BANK_BYTES;
  std::memset(e, 0, 4);
  // Lowest digit first, two to a byte: 1030001 is stored as 01 00 03 01. Only these four bytes are
  // cleared and set; the rest of the bank stays as it is.
  for (int i = 0; i < 7; ++i, esid /= 10) e[i / 2] = static_cast<uint8_t>(e[i / 2] | (esid % 10) << (i % 2 ? 4 : 0));
}

// The counters are kept, so the WHEN of a fault rule goes on counting across pagers, and the
// replacement does not look like a stored bank to main.
void sim_replace(SimPager& p, const uint8_t* memory, uint32_t esid) {
  std::memcpy(p.memory, memory, SIM_MEMORY_BYTES);
  p.service_mode = false;
  p.phase = SIM_IDLE;
  p.bank = 0;
  p.index = 0;
  sim_set_esid(p, esid);
}

void sim_byte(SimPager& p, uint8_t byte, std::vector<SimReply>& out) {
  // Counted before the rules are consulted, so that the first occurrence is number 1. A byte
  // answered by a rule leaves phase and index alone; in a write it is not stored. Rules look at
  // data bytes as well as commands.
  ++p.seen[byte];
  ++p.bytes_seen;
  if (const SimFault* f = fault_for(p, byte)) {
    if (f->action == SIM_FAULT_NAK) reply(p, NAK, out);
    if (f->action == SIM_FAULT_BYTE) reply(p, f->byte, out);
    return;
  }
  switch (p.phase) {
    case SIM_READING:
      reading(p, byte, out);
      break;
    case SIM_WRITING:
      writing(p, byte, out);
      break;
    case SIM_IDLE:
      command(p, byte, out);
      break;
  }
}

bool sim_add_faults(SimPager& p, const std::string& script, std::string& error) {
  size_t start = 0;
  // With <= an empty script or a trailing comma still yields an empty item, which parse_item
  // refuses. Items before a bad one have already taken effect in p.
  while (start <= script.size()) {
    size_t comma = script.find(',', start);
    std::string item = script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!parse_item(p, item)) {
      error = "bad fault item \"" + item + "\"";
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}
