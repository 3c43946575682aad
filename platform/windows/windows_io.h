// What the pieces of the Windows back end share.
#pragma once

#include <windows.h>

// The console input while the screens run (else nullptr): key events come from it.
extern HANDLE console_input;

// Writes what changed in the screen model since the last write.
void console_flush();
// Every wait begins here: the tick started if due, the screen written.
void prepare_wait();
// Gives the console back (the user's screen buffer and input modes); safe
// to call from the console control handler's thread, does its work once.
void console_restore();

// Blocks until a key event (if keyboard), a byte from the port (if port) or
// timeout_ms has passed (-1: no limit): one WaitForMultipleObjects.
void wait_events(bool keyboard, bool port, int timeout_ms);
// The event a pending port read signals, or nullptr when none is pending.
HANDLE port_wait_handle();
// Closes the port from the control handler, whatever the program is doing.
void port_close_now();

// Fine timer resolution for the waits (1 ms instead of the default 15.6).
void timer_resolution_fine();

// The tick thread, started at the first wait after tick_install.
void tick_start_pending();
void tick_shutdown();
