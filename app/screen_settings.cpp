/*
 * Holds the one definition of the global settings record, with static lifetime.
 */
#include "app/screen_settings.h"

PagerSettings settings;
