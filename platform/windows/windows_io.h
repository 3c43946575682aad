// What the pieces of the Windows back end share.
#pragma once

#include <windows.h>

#include <atomic>

#include "platform/keyboard_waits.h"

// The byte of a log that its writers lock while they append, far past any
// log's end, so that no reader of the log is held up.
constexpr DWORD LOG_LOCK_OFFSET_HIGH = 0x40000000;

// The console input while the screens run (else nullptr): key events come from it.
extern HANDLE console_input;

// Signalled when a command is asked to end (Ctrl-C, Ctrl-Break, the window
// closed), or the screens are (the window closed); nullptr before either
// starts. The waits wake on it.
extern HANDLE interrupt_event;

// Standard input's console while a command takes its keys (operator_keys_begin),
// else nullptr: the waits wake for what is typed there, and take it
// (operator_keys_take), so that a Ctrl-B typed is seen and nothing else stays.
extern std::atomic<HANDLE> operator_console;
void operator_keys_take();

// Every input event waiting in the console input, taken without waiting,
// each handed to take(const INPUT_RECORD&).
template <typename Take>
void console_events_take(HANDLE input, Take take) {
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(input, records, 64, &n) || n == 0) return;
    for (DWORD i = 0; i < n; ++i) take(records[i]);
  }
}

// Whether a step holds the interrupt now (command_hold_interrupt): a write
// under way, which a closing event lets go on to its end.
bool interrupt_held();

// The screens: a closing event has come (its signal number, else 0), and
// whether the time it leaves for a held write is up.
int screens_ending();
bool screens_ending_hold_over();
// Ends the program for the closing event: the console given back, the ports
// closed, a save's temporary file removed.
[[noreturn]] void screens_end_now(int signal_number);

// Writes what changed in the screen model since the last write.
void console_flush();
// The next write sends the whole screen again.
void console_repaint();
// The window shows less than 80 x 25 of the screen: the notice stands in its place.
bool console_too_small();
// The window's size may have changed: measured again, and where it changed
// the notice or the whole screen written.
void console_window_changed();
// Every wait begins here: the screen written.
void prepare_wait();
// Gives the console back (the user's screen buffer and input modes); safe
// to call from the console control handler's thread, does its work once.
void console_restore();

// The one sleep of every wait: runs the registered sources, then one
// WaitForMultipleObjects until a key event (if keyboard), what each of waits'
// ports waits for, a received byte on a port a source asks for, the sources' earliest
// wake-up or timeout_ms (-1: no limit).
void wait_once(bool keyboard, const PortWaitFor* waits, int count, int timeout_ms);

// The events of a port's pending read and write, or nullptr for none pending.
HANDLE port_read_handle(Port* port);
HANDLE port_write_handle(Port* port);
// Closes every open port from the control handler, whatever the program is doing.
void port_close_now();
// An open port's line settings as the driver reports them.
bool port_line_settings(Port* port, DCB* dcb);

// A tone began at at_ms: the delays until it ends count from then.
void tone_started(int64_t at_ms);
void tone_ended();

// The system timer's resolution for a wait of timeout_ms: 1 ms for the short
// waits of an exchange or a tone, the system's own (15.6 ms) for the long
// ones of an idle program. Changed only where the wait's kind changes.
void timer_resolution_for(int timeout_ms);
