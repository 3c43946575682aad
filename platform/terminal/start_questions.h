// What the program asks of the terminal at start and gives back at the end:
// the cursor's colour (OSC 12) and style (DECRQSS), and a window too small
// asked to grow (and to shrink again at the end, if it grew). Nothing waits
// for an answer: one that comes within ANSWER_WAIT_MS of the question is
// taken, a later one is swallowed as if it never came.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ANSWER_WAIT_MS = 200;

// The cursor's questions, followed by the PC's light grey for the cursor;
// default_style is the cursor style given back when the terminal does not say.
void questions_ask(int64_t now_ms, int default_style);
// The colour set again when the terminal is taken back after a stop.
void questions_set_cursor_colour();
// The decoder's AnswerSink: an OSC or DCS string the terminal sent.
void questions_answer(const uint8_t* bytes, int count, int64_t now_ms);
// Appends to out (room for 64 bytes) the cursor's style and colour as the
// terminal answered, else its defaults; returns the count. Async-signal-safe.
size_t questions_restore(char* out);

// A terminal smaller than 80x25 is asked once to grow; waits up to
// ANSWER_WAIT_MS for it to do so, so that the first screen fits.
void size_request(int columns, int rows);
// Appends (room for 24 bytes) the request that gives back the size found at
// start, when the terminal grew on request; returns the count. Async-signal-safe.
size_t size_restore(char* out);

// The answers' own forms, for the tests: the colour of "ESC ] 12 ; text ST"
// (false for any other string, or a text that is not a plain colour), and the
// style number of "ESC P 1 $ r n SP q ST" (-1 for any other string).
bool cursor_colour_answer(const uint8_t* bytes, int count, char* text, size_t text_size);
int cursor_style_answer(const uint8_t* bytes, int count);
