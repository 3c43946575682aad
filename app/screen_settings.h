// The settings screens' one record: what the pages show and the editors
// change, and what F1 to F5 and the ESID prompt load, save, read and write.
#pragma once

#include "settings/pager_settings.h"

extern PagerSettings settings;
