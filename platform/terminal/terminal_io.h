// What the pieces of the terminal back end share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/keycodes.h"
#include "platform/platform.h"

struct DecoderSetup;

extern int keyboard_fd;  // standard input while started, else -1
extern int operator_fd;  // standard input while a command waits for the operator's answer, else -1
// A command's operation with the operator's terminal taken (operator_keys_begin):
// moves a Ctrl-B typed there to the keyboard and drops everything else.
void operator_keys_take();
extern int command_wake_fd;  // a command's signals write to it (command_mode.cpp), else -1
extern std::atomic<int> display_fd;  // the terminal written to while started, else -1 (also after the restore)
extern std::atomic<bool> terminal_held;  // the program's modes and screen are on the terminal
extern bool linux_console;  // the Linux console: no kitty protocol, a bell set by escape sequences
extern bool keypad_application;  // the keypad in application mode (numlock_on), also when taken again

// The decoder as the terminal and the locale need it; the queue emptied.
void keyboard_setup(const DecoderSetup& setup);
// The Linux console's NumLock state; false where it cannot be asked.
bool console_numlock_on();
// Whether the console's LED flags (KDGKBLED) have NumLock on now.
bool numlock_in_led_flags(unsigned flags);

constexpr char KEYPAD_APPLICATION[] = "\x1b=";  // DECKPAM

// Copies text to out + at and returns the new end; async-signal-safe, for
// putting the way back together.
inline size_t append_text(char* out, size_t at, const char* text) {
  size_t n = std::strlen(text);
  std::memcpy(out + at, text, n);
  return at + n;
}

// Raw bytes to the terminal (nothing before terminal_start, after the restore
// or while the terminal is given back); what it does not take stays pending.
void terminal_write(const char* bytes, size_t count);
// Sends what changed in the screen model since the last flush, once nothing is pending.
void terminal_flush();
// Every wait begins here: the screen flushed.
void prepare_wait();
// The terminal's size changed (or may have): query it and repaint everything.
void terminal_resized();

// Pending output. output_pending_fd: the descriptor to poll for POLLOUT, -1
// when nothing is pending. The rest is async-signal-safe, for the way back:
// output_write_by writes waiting for the terminal until deadline (on
// output_clock_ms), output_finish does so for what is pending and drops it.
int output_pending_fd();
int64_t output_clock_ms();
void output_write_by(int fd, const char* bytes, size_t count, int64_t deadline);
void output_finish(int64_t deadline);

// Blocks until the keyboard (if asked) or the port fd (if >= 0) has one of
// port_events, a signal arrives, or timeout_ms has passed (-1: no limit);
// meanwhile sends pending output as the terminal takes it. Handles the
// signals: a resize redraws, a termination signal ends the program, a stop
// gives the terminal back for the time it lasts.
// ports: descriptors to poll, each with the events it waits for.
struct PortPoll {
  int fd;
  short events;
};
void wait_events(bool keyboard, const PortPoll* ports, int port_count, int timeout_ms);
// The one sleep of every wait: runs the registered sources, then wait_events
// until their earliest wake-up at the latest (and a received byte on the
// ports they ask for), with each of waits' ports waited on for what it waits for.
void wait_once(bool keyboard, const PortWaitFor* waits, int count, int timeout_ms);
// Ends the program as the signal would, after putting the terminal back and
// removing the temporary file of a save in progress. Async-signal-safe.
[[noreturn]] void terminal_abort(int signal_number);
// Puts the terminal back for good; async-signal-safe, does its work only once.
void terminal_restore();
// Gives the terminal back for a while (a stop), and takes it again.
void terminal_release();
void terminal_take();
void signals_install();
// While set, a pending termination signal lets the wait return instead of ending the program.
void wait_defers_termination(bool defer);
void signals_remove();
// A command's signals: on_ending for every signal that would end the program
// (the termination signals, and the others unless ignored on arrival); a
// write past the file size limit or to a closed pipe fails instead.
void signals_for_command(void (*on_ending)(int));

int port_descriptor(const Port* port);  // -1 for none
