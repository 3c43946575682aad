// What the program asks of the terminal at start and gives back at the end:
// the cursor's colour (OSC 12) and style (DECRQSS), and a window too small
// asked to grow (and to shrink again at the end, if it grew). Only what will
// be given back is changed: the grey cursor only where the terminal told its
// colour or is known to take it, the size only where the window follows.
// An answer that does not come within ANSWER_WAIT_MS of the question counts
// as none; a later one is swallowed as if it never came.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/terminal/terminal_traits.h"

constexpr int ANSWER_WAIT_MS = 200;

// The cursor's questions, then the device attributes', whose answer (every
// terminal of the kind answers it, and in order) says no other is coming.
// default_style is the cursor style given back when the terminal does not say.
void questions_ask(int64_t now_ms, int default_style, CursorColourSupport support);
// Waits for the answers (until the device attributes come or ANSWER_WAIT_MS
// after the questions), then sets the PC's light grey for the cursor where
// the terminal's own colour can be given back.
void questions_settle();
// The grey set again when the terminal is taken back after a stop, if it was set.
void questions_set_cursor_colour();
// The decoder's AnswerSink: an OSC or DCS string, or the device attributes, the terminal sent.
void questions_answer(const uint8_t* bytes, int count, int64_t now_ms);
// Appends to out (room for 64 bytes) the cursor's style and colour as the
// terminal answered, else its defaults; returns the count. Async-signal-safe.
size_t questions_restore(char* out);

// A terminal smaller than 80x25 whose window follows the request is asked
// once to grow; waits up to ANSWER_WAIT_MS for it to do so, so that the
// first screen fits.
void size_request(int columns, int rows, bool grows_window);
// Appends (room for 24 bytes) the request that gives back the size found at
// start, when the terminal grew on request and still has the size it was
// asked for (not one the user chose since); returns the count. Async-signal-safe.
size_t size_restore(char* out);

// The answers' own forms, for the tests: the colour of "ESC ] 12 ; text ST"
// (false for any other string, or a text that is not a plain colour), the
// style number of "ESC P 1 $ r n SP q ST" (-1 for any other string), and
// whether a colour text is the PC's grey the program itself sets.
bool cursor_colour_answer(const uint8_t* bytes, int count, char* text, size_t text_size);
int cursor_style_answer(const uint8_t* bytes, int count);
bool is_own_cursor_colour(const char* text);
