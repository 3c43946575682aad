// Settings files: NAME.cfg holding the signature and the 199-byte record.
#pragma once

#include <cstdint>

#include "link/result_code.h"
#include "settings/pager_settings.h"

constexpr uint8_t config_signature[4] = {0x60, 0x07, 0x4D, 0x05};
constexpr int FILENAME_CHARS = 80;

// The file called name into record: ok, cannot_open or incompatible; the
// record is changed only when the whole of it came.
ResultCode load_file(const char* name, PagerSettings& record);
// record into the file called name, replaced atomically: ok or cannot_create.
ResultCode save_file(const char* name, const PagerSettings& record);

void load_config();
void save_config();
// Reads up to 80 characters into name (zero-terminated, at least 81 bytes).
// 1 when accepted, 0 on Esc.
int prompt_filename(int column, int row, char* name, int attribute);
