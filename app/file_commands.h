// F1 and F2: a settings file loaded into the record, or the record saved.
#pragma once

#include "settings/pager_settings.h"

void load_config(PagerSettings& settings);
void save_config(const PagerSettings& settings);
