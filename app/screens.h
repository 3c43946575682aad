// Everything the settings screens work with, made once when they start and
// passed to every piece of them: the one record the pages show and the
// editors change (what F1 to F5 and the ESID prompt load, save, read and
// write), the two pages with their cursor, the session with the pager, and
// the COM port the footer shows.
#pragma once

#include "app/messages.h"
#include "operations/session.h"
#include "settings/page_fields.h"
#include "settings/pager_settings.h"

struct Screens;

struct SettingsPage {
  int16_t cursor_row;
  int16_t cursor_column;
  int16_t field_count;
  int16_t current_field;
  void (*draw)(const Screens& screens, int column, int row);
};

struct Screens {
  PagerSettings settings;
  SettingsPage pages[PAGE_COUNT];
  Session session;
  char port_digit = '1';  // the session's port is COM<port_digit>
  ScreenMessages messages;  // the session's observer
};
