// Placeholder until this piece is built.
#include "app/startup.h"

int kpap_run() { return 0; }
