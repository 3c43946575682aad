// The operations the program runs on: an 80x25 colour text console, a PC
// keyboard, a speaker, a millisecond delay, a clock, the serial device behind
// the selected COM port, and the one wait they all sleep in. Two back ends implement them:
// the terminal one (termios + ANSI, platform/terminal) and the virtual one
// used by the tests (platform/virtual). Nothing above this header knows which.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keycodes.h"
#include "platform/platform_result.h"

// ---- Console: see platform/screen.h for the cell model behind it. ----------
void con_attr(int attribute);
void con_clear();
void con_goto(int column, int row);
int con_column();
void con_cursor(int shape);  // 0 hidden, 1 solid block, 2 normal underline
void con_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void std_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Outside text (names from a pager or a file): one cell per byte, each byte
// shown as its glyph, never interpreted as a control. con_glyphs uses the
// current attribute, std_glyphs keeps the cells' attributes.
void con_glyphs(const uint8_t* bytes, int count);
void std_glyphs(const uint8_t* bytes, int count);

// ---- Keyboard ----------------------------------------------------------------
KeyCode key_peek();  // first waiting key, not removed; 0 when none
KeyCode key_read();  // waits for a key and removes it
int key_wait();      // waits for a key, removes it, returns its character
int key_echo();      // as key_wait, and writes the character as con_print would
void key_idle();     // blocks until key_peek would report a key (removes nothing)
void numlock_on();   // keypad digits deliver their NumLock-on codes
// The key loop says whether an Esc now would quit (it waits for its next key)
// or not (a command or an editor runs). While the screen cannot be seen, Esc
// is taken only where it would quit.
void key_esc_quits(bool quits);

// ---- Speaker, delay, clock ----------------------------------------------------
void tone_on(int hertz);
void tone_off();
void delay_ms(int milliseconds);
long clock_seconds();   // monotonic, whole seconds
int64_t clock_ms();     // the same clock in milliseconds
int64_t clock_us();     // and in microseconds
// How often the program has been continued after a stop (SIGCONT): a wait
// that sees it change starts its time-out again, since the time stopped was
// not the pager's.
int clock_resumptions();

// ---- Work between the foreground's steps ---------------------------------------
// Every wait (for a key, a byte, room on a port, or a delay) sleeps in the
// back end's one event loop. A source registered with it (each link's
// keep-alive) runs before every sleep: it does what is due at now_ms and says
// when it next needs to run (a clock_ms value, -1 never) and on which port a
// received byte should wake the loop. Nothing else wakes the program.
struct Port;
struct Wakeup {
  int64_t at_ms = -1;
  Port* port_byte = nullptr;
};
using WaitStep = Wakeup (*)(void* context, int64_t now_ms);
// Registers step with its context (one registration per context), or removes it.
void wait_source_add(WaitStep step, void* context);
void wait_source_remove(void* context);

// ---- Serial devices -------------------------------------------------------------
// Each open device is a Port of its own; any number may be open at once.
// port_open opens the device at path and sets it to 9600 bit/s, 8N1, raw, no
// flow control, nothing pending, into port; on failure port is nullptr and
// the text names the device and the reason ("/dev/ttyS0: Permission denied").
PlatformResult port_open(const char* device, Port*& port);
void port_close(Port* port);  // nullptr: nothing to close
// The device of COM<digit>, for opening and for messages ("/dev/ttyS0").
const char* port_device(char digit);
// How many open ports one wait can watch at once, each for its byte and for
// its keep-alive's; 0 when there is no such limit.
int ports_one_wait_holds();
bool port_is_open(const Port* port);        // open and not failed (nullptr: false)
int port_write(Port* port, uint8_t byte);   // hands one byte over: 1 taken, 0 no room now, -1 device fault
bool port_ready(Port* port);                // a received byte (or a fault) is waiting (removes nothing)
int port_read(Port* port, uint8_t* byte);   // 1 a byte was taken, 0 none waiting, -1 device fault
void port_discard_input(Port* port);        // drops every byte waiting
// Blocks until a key is waiting, or a byte on port (for_room: room to send
// one), or timeout_ms has passed. port may be nullptr: a key or the time.
// Returns at once while a termination signal is pending (termination_requested).
void wait_port_or_key(Port* port, int timeout_ms, bool for_room = false);
// The same for several ports at once: until a key, or any of them has what it waits for.
struct PortWaitFor {
  Port* port;
  bool for_room;
};
// timeout_us is in microseconds, so that a driver of many links wakes each as
// exactly as its own wait would.
void wait_ports(const PortWaitFor* waits, int count, int64_t timeout_us);
// The same, except that the keys waiting now do not end it (one that comes
// meanwhile does): for a driver of many links whose cancel checks have looked
// at those keys and left them, so that a key none takes does not wake it again.
void wait_ports_past_keys(const PortWaitFor* waits, int count, int64_t timeout_us);
// Whether port has what it is waited for (a fault counts: the next access reports it).
bool port_wait_over(const PortWaitFor& wait);
// The settings screens: a signal that ends the program (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT) has come; its number, 0 when none. A wait for a port
// returns meanwhile, so that the operation under way ends through its cancel
// token and is logged; the next wait of any other kind ends the program as
// the signal would, the terminal given back.
int termination_requested();
