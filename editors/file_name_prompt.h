// The name typed at the F1 and F2 prompts.
#pragma once

constexpr int FILENAME_CHARS = 80;

// Reads up to 80 printable characters into name (zero-terminated, at least 81
// bytes), edited in place on row from column on, in attribute; a name longer
// than the 32 columns there shows its last 32 characters. 1 when accepted
// with Enter (or the 80th character), 0 on Esc.
int prompt_filename(int column, int row, char* name, int attribute);
