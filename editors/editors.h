// What a key does to the field under the cursor.
#pragma once

#include <cstdint>

#include "app/screens.h"
#include "settings/pager_settings.h"

void dispatch_field(Screens& screens, int page, int column, int row);

void show_number(int row, int column, int32_t value);
void edit_number(int row, int column, int max_digits, int32_t& value, int32_t lower, int32_t upper);
void edit_hex(int row, int column, int max_digits, int16_t& value, int32_t lower, int32_t upper);
// F4 there sets the record's default name of that field.
void edit_text(int row, int column, int length, uint8_t* field, PagerSettings& record);
void cycle_choice(int row, int column, int16_t& value, const ChoiceList& list, int count);
void cycle_protocol(int row, int column, int16_t& value, const ChoiceList& list, int count);
void esid_screen(Screens& screens, int row, int column);
