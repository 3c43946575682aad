// Placeholder until this piece is built.
#include "settings/config_file.h"

void load_config() {}
void save_config() {}
int prompt_filename(int, int, char*, int) { return 0; }
