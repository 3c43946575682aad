/*
 * Loads pager settings into records to print them, to change and save them, or to compare two of
 * them. The commands load their records before anything else, and a load that fails ends the
 * command. Results go to standard output as text or, with --json, as one JSON object, while
 * warnings and refusals go through say. warn_out_of_range and apply_assignments also serve the
 * command that writes a file to a pager, which runs both on the loaded record before it opens its
 * session.
 */
#include "cli/file_commands.h"

#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/encoding.h"
#include "cli/pager_commands.h"
#include "cli/pager_session.h"
#include "cli/settings_files.h"
#include "cli/settings_view.h"
#include "operations/field_text.h"
#include "platform/command_mode.h"
#include "platform/text_output.h"
#include "settings/page_fields.h"

namespace {

// A settings file, or the pager itself for the word "pager"; false after
// saying why not, with --json's result member of the failure.
bool load_source(const std::string& source, const CommandLine& line, PagerSettings& record, std::string& failure) {
  OperationResult result;
  std::string text;
  bool loaded = source == "pager" ? read_pager_for_diff(line, record, result)
                                  : load_settings_file(source, record, result, text);
  // The pager branch leaves text empty, so its failure member takes the message from result; for a
  // file, text is preferred when the loader left one.
  if (!loaded) failure = json_result(result_number(result.code), text.empty() ? result_message(result) : text);
  return loaded;
}

}  // namespace

void warn_out_of_range(const PagerSettings& record) {
  for (const PageTable& table : page_tables)
    for (int i = 0; i < table.count; ++i) {
      const PageField& field = table.fields[i];
      std::string rule = field_range_error(record, field);
      if (!rule.empty())
        say("warning: " + std::string(field.name) + ": " + view_value(field, record) +
            " is not a value the editors make (" + rule + ")");
    }
}

bool apply_assignments(PagerSettings& record, const std::vector<std::string>& assignments) {
  std::string error = assignment_error(record, assignments);
  if (!error.empty()) say(error);
  return error.empty();
}

int command_show(const CommandLine& line) {
  PagerSettings record{};
  if (!load_settings_file(line.operands[0], record)) return EXIT_FAILED;
  warn_out_of_range(record);
  std::string out = line.json ? json_object(view_json_members(record, line.all)) : view_text(record, line.all);
  text_fputs(out.c_str(), stdout);
  return EXIT_DONE;
}

int command_set(const CommandLine& line) {
  PagerSettings record{};
  if (!load_settings_file(line.operands[0], record)) return EXIT_FAILED;
  // Returning before the save keeps the file as it was, though record may already hold the
  // assignments accepted ahead of the refused one.
  if (!apply_assignments(record, line.assignments)) return EXIT_USAGE;
  // Without an output path the file that was read is written over.
  if (!save_settings_file(line.output.empty() ? line.operands[0] : line.output, record)) return EXIT_FAILED;
  return command_interrupted() ? command_interrupt_status() : EXIT_DONE;  // the save told the signal
}

int command_diff(const CommandLine& line) {
  // The statuses are those of the diff tool: 1 already means a difference, so trouble needs its
  // own 2 for a script to tell them apart.
  constexpr int SAME = 0, DIFFERENT = 1, TROUBLE = 2;
  PagerSettings a{}, b{};
  std::string failure;
  // The second source is not touched once the first has failed, so failure describes the one that
  // stopped the command.
  if (!load_source(line.operands[0], line, a, failure) || !load_source(line.operands[1], line, b, failure)) {
    if (line.json) text_fputs(json_object({failure}).c_str(), stdout);
    return command_interrupted() ? command_interrupt_status() : TROUBLE;
  }
  std::vector<const PageField*> fields = view_differences(a, b, line.esid);
  if (line.json) {
    std::string differences;
    for (const PageField* f : fields)
      differences += std::string(differences.empty() ? "" : ", ") + "{\"field\": " + json_string(f->name) +
                     ", \"a\": " + json_string(view_value(*f, a)) + ", \"b\": " + json_string(view_value(*f, b)) + "}";
    text_fputs(json_object({json_result(0, fields.empty() ? "same" : "different"),
                            "  \"differences\": [" + differences + "]"})
                   .c_str(),
               stdout);
  } else {
    text_fputs(view_diff_text(a, b, fields).c_str(), stdout);
  }
  return fields.empty() ? SAME : DIFFERENT;
}
