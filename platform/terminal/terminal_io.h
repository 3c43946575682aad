// What the pieces of the terminal back end share.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/keycodes.h"

struct DecoderSetup;

extern int keyboard_fd;  // standard input while started, else -1
extern std::atomic<int> display_fd;  // standard output while started, else -1 (also after the restore)
extern bool linux_console;  // the Linux console: no kitty protocol, a bell set by escape sequences

// The decoder as the terminal and the locale need it; the queue emptied.
void keyboard_setup(const DecoderSetup& setup);
// Whether a key may still act while the terminal is too small to show the screen.
bool key_acts_unseen(KeyCode key, bool esc_quits_now);

// Raw bytes to the terminal (nothing before terminal_start or after the restore).
void terminal_write(const char* bytes, size_t count);
// Sends what changed in the screen model since the last flush.
void terminal_flush();
// Every wait begins here: the tick thread started if due, the screen flushed.
void prepare_wait();
// The terminal's size changed (or may have): query it and repaint everything.
void terminal_resized();

// Blocks until the keyboard (if asked) or the port fd (if >= 0) has something,
// a signal arrives, or timeout_ms has passed (-1: no limit). Handles the
// signals: a resize redraws, a termination signal ends the program.
void wait_events(bool keyboard, int port_fd, int timeout_ms);
// Ends the program as the signal would, after putting the terminal back.
[[noreturn]] void terminal_abort(int signal_number);
// Puts the terminal back; async-signal-safe, does its work only once.
void terminal_restore();
void signals_install();
void signals_remove();

// Starts the tick thread once tick_install has asked for it (foreground, before a wait).
void tick_start_pending();
// Stops the tick thread without waiting for it (signal paths) or with a join.
void tick_stop_now();
void tick_shutdown();

extern std::atomic<int> port_fd;  // the open serial device, -1 when closed
