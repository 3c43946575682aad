// F1 and F2 on the settings screens: the name asked on row 21, the file read
// or replaced through the platform, and a refusal shown with its reason on
// row 19 ("ACME.cfg: Permission denied"). A load replaces the record only
// when the whole of it came.
#include "app/file_commands.h"

#include <cstdio>
#include <cstring>

#include "editors/file_name_prompt.h"
#include "link/messages.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "settings/config_file.h"
#include "settings/pager_settings.h"

namespace {

const char load_prompt[] = "<Load Config> - Enter filename (without ext.): *.CFG         ";
const char save_prompt[] = "<Save Config> - Enter filename (without ext.): *.CFG         ";
const char config_extension[] = ".cfg";
constexpr int PROMPT_COLUMN = 48;
constexpr int PROMPT_ROW = 21;
constexpr int REASON_COLUMNS = 76;
constexpr char ELLIPSIS[] = "...";

using FileName = char[FILENAME_CHARS + sizeof config_extension];

// "NAME: reason" in the columns of row 19; a long name loses its beginning,
// the reason is kept whole.
void reason_line(const char* name, const char* reason, char line[REASON_COLUMNS + 1]) {
  int room = REASON_COLUMNS - static_cast<int>(std::strlen(reason)) - 2;
  int length = static_cast<int>(std::strlen(name));
  if (length <= room)
    std::snprintf(line, REASON_COLUMNS + 1, "%s: %s", name, reason);
  else
    std::snprintf(line, REASON_COLUMNS + 1, "%s%s: %s", ELLIPSIS, name + length - (room - 3), reason);
}

void refuse(int code, const char* name, const char* reason) {
  char line[REASON_COLUMNS + 1];
  reason_line(name, reason, line);
  show_result_with_reason(code, name, line);
}

// The name typed at prompt, with the extension; false on Esc.
bool ask_name(const char* prompt, FileName name) {
  con_goto(1, PROMPT_ROW);
  con_cursor(2);
  std_print("%s", prompt);
  if (!prompt_filename(PROMPT_COLUMN, PROMPT_ROW, name, 7)) return false;
  std::strcat(name, config_extension);
  return true;
}

}  // namespace

void load_config() {
  FileName name;
  if (ask_name(load_prompt, name)) {
    uint8_t stored[CONFIG_READ_BYTES];
    size_t length = 0;
    char reason[FILE_REASON_SIZE];
    if (!file_load(name, stored, sizeof stored, &length, reason))
      refuse(RESULT_CANNOT_OPEN, name, reason);
    else if (!config_parse(stored, length, settings))
      show_result(RESULT_INCOMPATIBLE, name);
  }
  con_cursor(1);
}

void save_config() {
  FileName name;
  if (ask_name(save_prompt, name)) {
    uint8_t stored[CONFIG_STORED_MAX];
    int length = config_stored_form(settings, stored);
    char reason[FILE_REASON_SIZE];
    if (!file_save(name, stored, static_cast<size_t>(length), reason)) refuse(RESULT_CANNOT_CREATE, name, reason);
  }
  con_cursor(1);
}
