// What the pieces of the Windows back end share.
#pragma once

#include <windows.h>

#include "platform/keyboard_waits.h"

// The console input while the screens run (else nullptr): key events come from it.
extern HANDLE console_input;

// Signalled when a command is asked to end (Ctrl-C, Ctrl-Break, the window
// closed); nullptr outside a command. The waits wake on it.
extern HANDLE interrupt_event;
// Once for each such request: the Ctrl-B key that ends the wait in progress.
bool take_interrupt_key();

// Writes what changed in the screen model since the last write.
void console_flush();
// The next write sends the whole screen again.
void console_repaint();
// The window shows less than 80 x 25 of the screen: the notice stands in its place.
bool console_too_small();
// The window's size may have changed: measured again, and the notice or the
// whole screen written where that changed.
void console_window_changed();
// Every wait begins here: the screen written.
void prepare_wait();
// Gives the console back (the user's screen buffer and input modes); safe
// to call from the console control handler's thread, does its work once.
void console_restore();

// Blocks until a key event (if keyboard), a received byte (if byte), room for
// a byte on the port (if room), or timeout_ms has passed (-1: no limit): one
// WaitForMultipleObjects.
void wait_events(bool keyboard, bool byte, bool room, int timeout_ms);
// The one sleep of every wait: runs the installed wait handler, then
// wait_events until the handler's wake-up at the latest (and a received byte
// when it asks for one).
void wait_once(bool keyboard, PortWait port, int timeout_ms);

// The events of the port's pending read and write, or nullptr for none pending.
HANDLE port_read_handle();
HANDLE port_write_handle();
// The open port can take a byte now (or has failed).
bool port_has_room();
// Closes the port from the control handler, whatever the program is doing.
void port_close_now();
// The open port's line settings as the driver reports them.
bool port_line_settings(DCB* dcb);

// A tone began at at_ms: the delays until it ends count from then.
void tone_started(int64_t at_ms);
void tone_ended();

// The system timer's resolution for a wait of timeout_ms: 1 ms for the short
// waits of an exchange or a tone, the system's own (15.6 ms) for the long
// ones of an idle program. Changed only where the wait's kind changes.
void timer_resolution_for(int timeout_ms);
