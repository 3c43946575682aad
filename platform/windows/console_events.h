// The console's control events (Ctrl-C, Ctrl-Break, the window closed, log-off,
// shutdown), which the system delivers on a thread of its own to the handler
// registered last. After a closing event the system ends the process once the
// handler returns, or about 5 s after the event, whichever comes first.
#pragma once

#include <windows.h>

// How long a handler of a closing event lets the program go on by itself, then
// how long more it gives it to end what it broke off: together within the system's 5 s.
constexpr DWORD CLOSE_GRACE_MS = 3500;
constexpr DWORD CLOSE_LAST_MS = 500;

bool closing_event(DWORD event);

// Registers handler with the system (and for the test hook), or removes it.
void console_handler_add(PHANDLER_ROUTINE handler);
void console_handler_remove(PHANDLER_ROUTINE handler);

// For tests of the program as a whole: KPAP_TEST_CONSOLE_EVENT=close:N (or
// logoff:N, shutdown:N) delivers that event, as the system would, once the
// N-th byte has been handed to a port: the handler is called on a thread of
// its own, and when it returns the process ends as the system ends it.
// Called for every byte a port takes.
void console_event_hook_byte();
