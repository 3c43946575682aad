// The simulated pager: the pager's side of the serial protocol as a reactive
// state machine. Feed it each byte the programmer sends; it appends its reply
// bytes, each with the delay after that byte at which it starts on the line.
// It knows nothing of the programmer's code and links against nothing but the
// standard library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int SIM_MEMORY_BYTES = 128;
constexpr int SIM_BANK_BYTES = 16;
constexpr int SIM_ESID_BANK = 7;

struct SimReply {
  uint8_t byte;
  uint64_t delay_us;
};

// What a fault rule does to the reply to its trigger byte.
enum SimFaultAction { SIM_FAULT_NAK, SIM_FAULT_BYTE, SIM_FAULT_SILENT };

// Answers the trigger byte (or any byte) in place of the pager: the pager
// does not act on it. Occurrences count from 1; count 0 means from `first` on.
struct SimFault {
  int trigger;  // 0..255, or -1 for any byte
  SimFaultAction action;
  uint8_t byte;  // for SIM_FAULT_BYTE
  int first;
  int count;
};

enum SimPhase { SIM_IDLE, SIM_READING, SIM_WRITING };

struct SimPager {
  uint8_t memory[SIM_MEMORY_BYTES];
  bool service_mode;

  SimPhase phase;
  int bank;   // bank being transferred
  int index;  // data bytes sent (read) or received (write) so far
  uint8_t incoming[SIM_BANK_BYTES];

  // Fault script.
  std::vector<SimFault> faults;
  uint64_t reply_delay_us;  // added to every reply
  bool answer_twice;        // every reply byte goes out twice
  int silent_bank;          // in a read of this bank (-1: none) ...
  int silent_after;         // ... no data byte follows the first silent_after ones
  int corrupt_address;      // memory byte sent with its bits inverted (-1: none)

  // Record of what happened, for tests and for persisting the memory.
  int seen[256];     // occurrences of each byte received
  int bytes_seen;    // all bytes received
  int banks_stored;  // bank writes completed
  int esids_generated;
  uint32_t esid_seed;
};

// Start state: the image of the programmer's start-up settings in banks 0 to
// 6, an ESID in bank 7, the given mode, no faults.
void sim_reset(SimPager& pager, bool service_mode);

// The ESID of the n-th pager (from 1) that takes the first one's place on a
// bench: the seed decides the digits below the top one and the thousands, n
// the rest, so benches whose seeds differ below 900 never share one for
// their first 10,000 pagers.
uint32_t sim_next_pager_esid(long seed, int n);
// The pager's ESID in its memory, as seven BCD digits.
void sim_set_esid(SimPager& p, uint32_t esid);

// Another pager in this one's place: memory as given, in operation mode,
// no transfer under way, with the ESID esid (seven digits) in bank 7. The
// fault script and the record of what happened stay.
void sim_replace(SimPager& pager, const uint8_t* memory, uint32_t esid);

// One byte from the programmer; the replies are appended to out.
void sim_byte(SimPager& pager, uint8_t byte, std::vector<SimReply>& out);

// Adds the faults of a script such as "05:nak:1x3,a6:nak,delay=2000,twice,silent-bank=2.5".
// Items, separated by commas:
//   TRIGGER:ACTION[:WHEN]  TRIGGER a hex byte or '*'; ACTION nak, silent or a hex byte;
//                          WHEN N (the N-th occurrence), N+ (from the N-th on), NxK (K times
//                          from the N-th on); without WHEN every occurrence
//   delay=MS               every reply MS milliseconds late
//   twice                  every reply byte sent twice
//   silent-bank=B.I        in a read of bank B, silence after I data bytes (16: no ETB)
//   corrupt=A              memory byte A (0..127) read out with its bits inverted
// Returns false with a description in error when the script is malformed.
bool sim_add_faults(SimPager& pager, const std::string& script, std::string& error);
