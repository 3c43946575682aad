#include "platform/terminal/terminal_traits.h"

#include <cstring>

namespace {

// The value of name in environment; nullptr when unset.
const char* variable(const char* const* environment, const char* name) {
  size_t n = std::strlen(name);
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry)
    if (std::strncmp(*entry, name, n) == 0 && (*entry)[n] == '=') return *entry + n + 1;
  return nullptr;
}

bool starts_with(const char* value, const char* start) {
  return value != nullptr && std::strncmp(value, start, std::strlen(start)) == 0;
}

bool set(const char* value) { return value != nullptr && *value != '\0'; }

// TERM values only one terminal sets for itself.
bool own_term_of_a_settable_terminal(const char* term) {
  return starts_with(term, "xterm-kitty") || starts_with(term, "foot") || starts_with(term, "alacritty") ||
         starts_with(term, "wezterm");
}

// TERM values and variables of terminals not known to take OSC 112: they
// win over the variables a terminal started from another one inherits.
bool own_mark_of_an_unknown_terminal(const char* const* environment, const char* term) {
  return (term != nullptr && std::strcmp(term, "st") == 0) || starts_with(term, "st-") || starts_with(term, "mlterm") ||
         set(variable(environment, "MLTERM"));
}

}  // namespace

TerminalTraits terminal_traits(const char* const* environment) {
  const char* term = variable(environment, "TERM");
  // A multiplexer stands between: the outer terminal's variables, inherited
  // by its shells, say nothing of what it passes on.
  if (starts_with(term, "screen") || starts_with(term, "tmux") || set(variable(environment, "TMUX")) ||
      set(variable(environment, "STY")))
    return {};
  if (starts_with(term, "rxvt")) return {CursorColourSupport::settable_only, true};
  if (own_term_of_a_settable_terminal(term)) return {CursorColourSupport::settable, true};
  if (own_mark_of_an_unknown_terminal(environment, term)) return {};

  TerminalTraits traits;
  const char* program = variable(environment, "TERM_PROGRAM");
  bool settable = set(variable(environment, "XTERM_VERSION")) || set(variable(environment, "VTE_VERSION")) ||
                  set(variable(environment, "KONSOLE_VERSION")) || set(variable(environment, "KITTY_WINDOW_ID")) ||
                  set(variable(environment, "ALACRITTY_WINDOW_ID")) || set(variable(environment, "ALACRITTY_SOCKET")) ||
                  set(variable(environment, "ALACRITTY_LOG")) ||
                  (program != nullptr && (std::strcmp(program, "WezTerm") == 0 || std::strcmp(program, "foot") == 0));
  if (settable) traits.cursor_colour = CursorColourSupport::settable;
  // konsole makes its grid the size asked while its window stays as it was.
  if (set(variable(environment, "KONSOLE_VERSION"))) traits.grows_window = false;
  return traits;
}
