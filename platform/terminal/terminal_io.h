// What the pieces of the terminal back end share.
#pragma once

#include <atomic>
#include <cstddef>

extern int keyboard_fd;  // standard input while started, else -1
extern std::atomic<int> display_fd;  // standard output while started, else -1 (also after the restore)
extern bool linux_console;  // TERM=linux: no kitty protocol, a bell set by escape sequences

// Raw bytes to the terminal (nothing before terminal_start or after the restore).
void terminal_write(const char* bytes, size_t count);
// Sends what changed in the screen model since the last flush.
void terminal_flush();
// Every wait begins here: the screen flushed.
void prepare_wait();
// The terminal's size changed (or may have): query it and repaint everything.
void terminal_resized();

// Blocks until the keyboard (if asked) or the port fd (if >= 0) has one of
// port_events, a signal arrives, or timeout_ms has passed (-1: no limit).
// Handles the signals: a resize redraws, a termination signal ends the program.
void wait_events(bool keyboard, int port_fd, short port_events, int timeout_ms);
// The one sleep of every wait: runs the installed wait handler, then
// wait_events until the handler's wake-up at the latest (and a received byte
// when it asks for one).
void wait_once(bool keyboard, short port_events, int timeout_ms);
// Ends the program as the signal would, after putting the terminal back.
[[noreturn]] void terminal_abort(int signal_number);
// Puts the terminal back; async-signal-safe, does its work only once.
void terminal_restore();
void signals_install();
void signals_remove();

extern int port_fd;  // the open serial device, -1 when closed
bool port_has_room();  // the open port can take a byte now (or has failed)
