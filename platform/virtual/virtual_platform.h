// The virtual back end's controls for tests: a scripted keyboard, a virtual
// clock that advances instantly (every wait runs it on through the wait
// handler's wake-ups), recorded tones and serial ports wired to in-process
// peers (the simulated pager).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/platform.h"

// Thrown when the program waits for a key that the script will never give.
struct VirtualHalt {};

// A device at the far end of a virtual serial line. Each byte the program
// sends is handed over; replies go into out with their delay after that byte.
struct PeerReply {
  uint8_t byte;
  uint64_t delay_us;
};
struct VirtualPeer {
  virtual ~VirtualPeer() = default;
  virtual void on_byte(uint8_t byte, std::vector<PeerReply>& out) = 0;
};

struct LineEvent {
  uint64_t at_us;
  bool to_pager;   // sent by the program (true) or by the peer (false)
  uint8_t byte;
  bool from_wait_handler;  // sent by the wait handler (the keep-alive) rather than by a foreground exchange
};

struct VirtualTone {
  int hertz;
  uint64_t start_us;
  uint64_t duration_us;
};

// Back to a blank screen, no keys, clock 0, no peers, no wait handler, empty records.
void virt_reset();  // (every wait source removed)

// ---- Keyboard ----
void virt_keys(std::initializer_list<KeyCode> keys);
void virt_key(KeyCode key);
void virt_key_at(KeyCode key, uint64_t at_us);  // becomes waiting at that virtual time
size_t virt_keys_waiting();
// Called when the program waits for a key and none is scripted; it may add
// keys. If it adds none, the wait throws VirtualHalt.
extern std::function<void()> virt_idle_hook;

// ---- Clock ----
uint64_t virt_now_us();
void virt_advance_us(uint64_t us);
void virt_stop_us(uint64_t us);  // the program stopped for us, then continued

// ---- Speaker ----
const std::vector<VirtualTone>& virt_tones();
int virt_beeps();  // tones of 1000 Hz
int virt_bells();  // byte 7 written through the console
bool virt_numlock();
// What the key loop last said of Esc (key_esc_quits).
bool virt_esc_quits();

// ---- Screen ----
std::string virt_row(int row);  // the 80 character bytes of a row
std::string virt_text_at(int column, int row, int length);
int virt_attr(int column, int row);
int virt_cursor_column();
int virt_cursor_row();
int virt_cursor_shape();

// ---- Waits ----
bool virt_wait_sources();      // whether any source is registered with the loop
int virt_wait_handler_runs();  // how often a wait has run the sources

// ---- Serial ports ----
// Serial lines by COM digit (the devices port_device names) or by device name.
void virt_attach(char digit, VirtualPeer* peer);  // nullptr: the device does not exist
void virt_attach_device(const char* device, VirtualPeer* peer);
void virt_set_line_time_us(uint64_t us);          // time a byte takes on the line (0: none)
void virt_port_fault(char digit, bool broken);    // the device fails every access, like EIO
void virt_port_stall(char digit, uint64_t until_us);  // the device takes no byte before then (UINT64_MAX: never)
void virt_inject(char digit, uint8_t byte, uint64_t delay_us = 0);  // a byte from the far end
std::vector<LineEvent> virt_line(char digit);
std::vector<LineEvent> virt_device_line(const char* device);
void virt_clear_line();
int virt_closed_port_writes();
int virt_port_opens(char digit);

// ---- Command line ----
// The operator's answers, one line each, for operator_read_line; when they
// run out the input has ended. hook, if set, runs before each answer is
// taken (with its index from 0), e.g. to change the pager or send a signal.
void virt_operator_lines(std::vector<std::string> lines, std::function<void(int)> hook = nullptr);
// How long the operator takes over each answer, spent in the program's one wait (the keep-alive runs).
void virt_operator_think_ms(int milliseconds);
// A termination signal, as the terminal back end sees one: remembered, and
// the waits in progress asked to end (command_take_cancel), which wakes them.
void virt_interrupt(int signal_number);
extern bool virt_cancel_pending;
void virt_command_reset();
