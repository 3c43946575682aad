/*
 * Sorts TERM by plain string comparison; both functions accept a null pointer.
 */
#include "platform/terminal/terminal_kind.h"

#include <cstring>

TerminalKind terminal_kind(const char* term) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return TerminalKind::unusable;
  // The hyphen lets linux-16color through but keeps out names that merely begin with linux.
  if (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0) return TerminalKind::linux_console;
  return TerminalKind::other;
}

int default_cursor_style(const char* term) { return term != nullptr && std::strncmp(term, "rxvt", 4) == 0 ? 2 : 0; }
