// Placeholder until this piece is built.
#include "app/main_loop.h"

void main_loop() {}
