// Placeholder until this piece is built.
#include "link/messages.h"

void show_progress(int, int) {}
void show_result(int, const char*) {}
const char* result_text(int) { return ""; }
