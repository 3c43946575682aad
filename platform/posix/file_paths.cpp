#include "platform/files.h"

// Any byte but '/' and NUL may be in a name, and names differ by every byte.
const char* file_name_refused(const char*) { return nullptr; }

bool file_paths_same(const std::string& a, const std::string& b) { return a == b; }
