// Program state as at start-up, on a fresh virtual platform.
#pragma once

// Blank virtual platform (no keys, clock 0, no peers), the start-up settings
// record, both pages on their first field and the link flags at their start values.
void reset_program_state();
