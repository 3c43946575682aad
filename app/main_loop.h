#pragma once

// Runs the settings screens until Esc; returns with the underline cursor.
void main_loop();
