// Program state as at start-up, on a fresh virtual platform: the settings
// screens' state as they begin, which the unit tests drive directly. The
// references below name its parts as the tests read and set them.
#pragma once

#include <cstdint>

#include "app/screens.h"
#include "link/link.h"

extern Screens& screens;
extern PagerSettings& settings;          // the screens' record
extern SettingsPage (&settings_pages)[PAGE_COUNT];
extern Session& session;                 // the screens' session ...
extern Link& screen_link;                // ... and its link
extern uint16_t& link_busy;
extern uint16_t& service_mode;
extern uint16_t& keepalive_pending;
extern uint16_t& tick_count;
extern char& port_digit;

// Blank virtual platform (no keys, clock 0, no peers), the start-up settings
// record, both pages on their first field and the link as it starts, its
// keep-alive registered with the loop.
void reset_program_state();
// The session stopped and the virtual platform blank again.
void end_program_state();
