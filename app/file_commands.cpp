// F1 and F2 on the settings screens: the name asked on row 21, the file read
// or replaced through the platform, and a refusal shown with its reason on
// row 19 ("ACME.cfg: Permission denied"). A load replaces the record only
// when the whole of it came.
#include "app/file_commands.h"

#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "editors/file_name_prompt.h"
#include "operations/operations.h"
#include "platform/platform.h"
#include "settings/pager_settings.h"

namespace {

const char load_prompt[] = "<Load Config> - Enter filename (without ext.): *.CFG         ";
const char save_prompt[] = "<Save Config> - Enter filename (without ext.): *.CFG         ";
const char config_extension[] = ".cfg";
constexpr int PROMPT_COLUMN = 48;
constexpr int PROMPT_ROW = 21;
constexpr int REASON_COLUMNS = MESSAGE_COLUMNS;

using FileName = char[FILENAME_CHARS + sizeof config_extension];

// "NAME: reason" in the columns of row 19; a long name loses its beginning,
// the reason is kept whole.
void reason_line(const char* name, const char* reason, char line[REASON_COLUMNS + 1]) {
  char shown[REASON_COLUMNS + 1];
  fit_name(name, REASON_COLUMNS - static_cast<int>(std::strlen(reason)) - 2, shown);
  if (std::snprintf(line, REASON_COLUMNS + 1, "%s: %s", shown, reason) < 0) line[0] = '\0';
}

// A refusal: the message, and the file system's reason (when it gave one) on row 19.
void refuse(const OperationResult& result, const char* name) {
  if (result.reason.empty()) {
    show_result(result.code, name);
    return;
  }
  char line[REASON_COLUMNS + 1];
  reason_line(name, result.reason.c_str(), line);
  show_result(result.code, name, line);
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

void load_config(PagerSettings& settings) {
  FileName name;
  if (ask_name(load_prompt, name)) {
    OperationResult result = operation_load(name, settings);
    if (!result.ok()) refuse(result, name);
  }
  con_cursor(1);
}

void save_config(const PagerSettings& settings) {
  FileName name;
  if (ask_name(save_prompt, name)) {
    OperationResult result = operation_save(name, settings);
    if (!result.ok()) refuse(result, name);
  }
  con_cursor(1);
}
