// F1 and F2: a settings file loaded into the record, or the record saved.
#pragma once

void load_config();
void save_config();
