// Turns the screen model into terminal output: only the cells that changed
// since the last render, each byte as its PC glyph in UTF-8, PC attributes as
// the 16 ANSI colours, then the cursor's place and shape.
#pragma once

#include <string>

// Appends to out the bytes that bring the terminal up to the screen model.
void render_screen(std::string& out);
// The terminal's contents are unknown: the next render repaints everything.
void render_invalidate();
// The terminal's size; smaller than 80x25 it shows only a line saying so.
void render_resize(int columns, int rows);
