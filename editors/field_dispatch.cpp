// Placeholder until this piece is built.
#include "editors/editors.h"

void dispatch_field(int, int, int) {}
