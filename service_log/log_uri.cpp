/*
 * Recognises a log named by a database URI and makes a copy of such a URI for display. Masking
 * edits that copy in two passes, first the user part and then the parameters, and finds each
 * position in the text as the earlier replacements left it.
 */
#include "service_log/log_uri.h"

#include <cctype>

namespace {

constexpr std::string_view MASK = "***";

// Only text is folded to lower case, so prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool log_is_database_uri(std::string_view where) {
  return starts_with_nocase(where, "postgresql://") || starts_with_nocase(where, "postgres://");
}

std::string log_uri_masked(std::string_view uri) {
  std::string shown(uri);
  size_t authority = shown.find("://");
  if (authority == std::string::npos) return shown;
  authority += 3;
  // The user part ends at the last @ before the path, the query or the fragment.
  size_t end = shown.find_first_of("/?#", authority);
  if (end == std::string::npos) end = shown.size();
  // Taking the last @ keeps one inside the password from ending it early: "ann:p@q@host" becomes
  // "ann:***@host". A user part without a colon is left as it is.
  size_t at = shown.rfind('@', end);
  if (at != std::string::npos && at >= authority) {
    size_t colon = shown.find(':', authority);
    if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, MASK);
  }
  // password=... among the parameters.
  size_t query = shown.find('?');
  for (size_t at_param = query; at_param != std::string::npos && at_param < shown.size();) {
    size_t start = at_param + 1;
    size_t stop = shown.find_first_of("&#", start);
    if (stop == std::string::npos) stop = shown.size();
    std::string_view param(shown.data() + start, stop - start);
    if (starts_with_nocase(param, "password=")) {
      shown.replace(start + 9, stop - start - 9, MASK);
      // The mask may differ in length from what it replaced, so stop is moved to the end of the
      // mask before the next separator is looked at.
      stop = start + 9 + MASK.size();
    }
    // Only & leads to another parameter; a # or the end of the text stops the loop.
    at_param = stop < shown.size() && shown[stop] == '&' ? stop : std::string::npos;
  }
  return shown;
}
