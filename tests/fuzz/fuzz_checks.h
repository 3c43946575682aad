// What every fuzz target checks and how it reports a broken invariant.
#pragma once

#include <cstdint>
#include <string>

#include "settings/pager_settings.h"

// Reports a broken invariant and aborts, so that libFuzzer keeps the input
// and the corpus replay fails.
[[noreturn]] void fuzz_fail(const char* what, const std::string& detail = "");
inline void fuzz_check(bool holds, const char* what) {
  if (!holds) fuzz_fail(what);
}

// Start-up program state on a fresh virtual platform (no keys, no peers).
void fuzz_reset();

// Draws settings page 0 or 1 and checks the screen: the titles, the exact
// label of every field row, each name as its 16 bytes between brackets, blank
// rows where no field stands, the help bar and footer as drawn from the
// start-up record, and the cursor on column 54 of the first field.
void draw_and_check_page(int page);
// The same checks on the page as the program left it, its cursor on cursor_row.
void check_page_screen(int page, int cursor_row);

// The 199 stored bytes of the settings record, for comparing records.
std::string record_image(const PagerSettings& record);
bool same_record(const PagerSettings& a, const PagerSettings& b);
// The first differing field of two records, for reports; "" when equal.
std::string first_difference(const PagerSettings& a, const PagerSettings& b);
