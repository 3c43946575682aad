#include "cli/settings_files.h"

#include <cstdio>

#include "link/messages.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "settings/config_file.h"

namespace {

// A stored message with the file's name in place of its %s.
std::string file_message(const char* format, const std::string& path) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

}  // namespace

void say(const std::string& text) {
  // A name typed on the command line may hold control bytes too: they go out as their glyphs.
  std::string safe;
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    safe += b < 0x20 || b == 0x7F ? cp437_utf8(b) : std::string(1, c);
  }
  std::fprintf(stderr, "kpap: %s\n", safe.c_str());
}

bool load_settings_file(const std::string& path, PagerSettings& record) {
  uint8_t stored[CONFIG_READ_BYTES];
  size_t length = 0;
  char reason[FILE_REASON_SIZE];
  if (!file_load(path.c_str(), stored, sizeof stored, &length, reason, FileNames::as_given)) {
    say(file_message(result_text(RESULT_CANNOT_OPEN), path) + " (" + reason + ")");
    return false;
  }
  if (!config_parse(stored, length, record)) {
    say(file_message(result_text(RESULT_INCOMPATIBLE), path));
    return false;
  }
  return true;
}

bool save_settings_file(const std::string& path, const PagerSettings& record) {
  uint8_t stored[CONFIG_STORED_MAX];
  int length = config_stored_form(record, stored);
  char reason[FILE_REASON_SIZE];
  if (!file_save(path.c_str(), stored, static_cast<size_t>(length), reason, FileNames::as_given)) {
    say(file_message(result_text(RESULT_CANNOT_CREATE), path) + " (" + reason + ")");
    return false;
  }
  return true;
}
