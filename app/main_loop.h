#pragma once

#include "app/screens.h"

// Runs the settings screens until Esc; returns with the underline cursor.
void main_loop(Screens& screens);
