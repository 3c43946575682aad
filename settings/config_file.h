// Settings files: NAME.cfg holding the signature and the 199-byte record.
#pragma once

#include <cstdint>

constexpr uint8_t config_signature[4] = {0x60, 0x07, 0x4D, 0x05};
constexpr int FILENAME_CHARS = 80;

void load_config();
void save_config();
// Reads up to 80 characters into name (zero-terminated, at least 81 bytes).
// 1 when accepted, 0 on Esc.
int prompt_filename(int column, int row, char* name, int attribute);
