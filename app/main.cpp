// Placeholder until this piece is built.
#include "app/startup.h"

int main() { return kpap_run(); }
