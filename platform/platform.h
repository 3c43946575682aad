// The operations the program runs on: an 80x25 colour text console, a PC
// keyboard, a speaker, a millisecond delay, a clock, a periodic tick and the
// serial device behind the selected COM port. Two back ends implement them:
// the terminal one (termios + ANSI, platform/terminal) and the virtual one
// used by the tests (platform/virtual). Nothing above this header knows which.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keycodes.h"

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

// ---- Periodic tick (about 18.2 Hz) --------------------------------------------
using TickHandler = void (*)();
// Installs handler and returns the one it replaced, to which it must pass every tick.
TickHandler tick_install(TickHandler handler);
void tick_restore(TickHandler previous);

// ---- Serial device ------------------------------------------------------------
// The device of COM<digit>, opened and set to 9600 bit/s, 8N1, raw, no flow
// control, nothing pending. On failure returns false with the device and the
// reason ("/dev/ttyS0: Permission denied") in reason.
bool port_open(char digit, char* reason, size_t reason_size);
void port_close();
// The device of COM<digit>, for messages ("/dev/ttyS0").
const char* port_device(char digit);
bool port_is_open();
bool port_write(uint8_t byte);   // hands one byte to the transmitter; false on a device fault
bool port_ready();               // a received byte is waiting (removes nothing)
int port_read(uint8_t* byte);    // 1 a byte was taken, 0 none waiting, -1 device fault
void port_discard_input();       // drops every byte waiting
// Blocks until a byte or a key is waiting, or timeout_ms has passed.
void wait_port_or_key(int timeout_ms);
