// Turns the screen model into terminal output: only the cells that changed
// since the last render, each byte as its PC glyph in the terminal's
// character set, PC attributes in the terminal's colour mode, then the
// cursor's place and shape.
#pragma once

#include <string>

#include "platform/terminal/colour_mode.h"
#include "platform/terminal/terminal_kind.h"

struct TerminalCharset;

// The terminal's kind (how it shapes the cursor), character set (nullptr:
// UTF-8; kept by pointer, so the set must outlive the rendering) and colours.
void render_setup(TerminalKind kind, const TerminalCharset* charset, ColourMode colours = ColourMode::ansi16);
// Appends to out the bytes that bring the terminal up to the screen model.
void render_screen(std::string& out);
// The terminal's contents are unknown: the next render repaints everything.
void render_invalidate();
// The terminal's size; smaller than 80x25 it shows only a notice saying so.
void render_resize(int columns, int rows);
bool render_too_small();
int render_columns();
int render_rows();
// Whether Esc quits now, as the notice says.
void render_esc_quits(bool quits);
