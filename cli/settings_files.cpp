#include "cli/settings_files.h"

#include <cstdio>

#include "operations/operations.h"
#include "platform/command_mode.h"
#include "platform/cp437.h"
#include "platform/text_output.h"

namespace {

// The stored message with the file's name in place of its %s, and the file system's reason.
std::string file_message(const OperationResult& result, const std::string& path) {
  std::string text = message_text(result_text(result.code), 0, path);
  if (!result.reason.empty()) text += " (" + result.reason + ")";
  return text;
}

}  // namespace

void say(const std::string& text) {
  // A name typed on the command line may hold control bytes too: they go out as their glyphs.
  text_printf(stderr, "kpap: %s\n", cp437_controls_shown(text).c_str());
}

bool load_settings_file(const std::string& path, PagerSettings& record) {
  OperationResult failure;
  std::string text;
  return load_settings_file(path, record, failure, text);
}

bool load_settings_file(const std::string& path, PagerSettings& record, OperationResult& failure, std::string& text) {
  failure = operation_load(path.c_str(), record, FileNames::as_given);
  if (failure.ok()) return true;
  text = file_message(failure, path);
  say(text);
  return false;
}

bool save_settings_file(const std::string& path, const PagerSettings& record) {
  // A Ctrl-C during the save lets it finish (a second one removes its temporary
  // file and ends the program), so no temporary file is left beside the target.
  command_mode_start();
  OperationResult result = operation_save(path.c_str(), record, FileNames::as_given);
  if (!result.ok()) say(file_message(result, path));
  // The signal came once the file was replaced: the save stands, and says so.
  else if (command_interrupted())
    say("saved; " + command_interrupt_text() + " after the save");
  return result.ok();
}
