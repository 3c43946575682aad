// Placeholder until this piece is built.
#include "link/link.h"

int contact_pager() { return 1; }
int enter_service_mode() { return 0; }
int send_mode_command(uint8_t) { return 1; }
