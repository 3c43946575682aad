#include "cli/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/chosen_log.h"
#include "cli/command_line.h"
#include "cli/file_commands.h"
#include "cli/log_commands.h"
#include "cli/pager_commands.h"
#include "cli/settings_files.h"
#include "platform/command_mode.h"
#include "platform/files.h"
#include "platform/standard_streams.h"
#include "platform/text_output.h"

namespace {

// Whether what was printed reached standard output whole; else says why.
bool output_reached() {
  // Cleared so that an errno left over from the command is not named as the cause. When only
  // ferror reports an earlier failure, errno may stay 0 and "write error" is said.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  int error = errno;
  say(standard_output_closed() ? "standard output is closed"
                               : std::string("standard output: ") + (error ? std::strerror(error) : "write error"));
  return false;
}

int with_output_checked(int status, Command command) {
  if (output_reached()) return status;
  // 1 would mean "different" here; an interrupted diff keeps its status for with_interrupt_told.
  if (command == Command::diff) return command_interrupted() ? status : 2;  // diff's trouble
  return status == EXIT_DONE ? EXIT_FAILED : status;
}

// Every file the command would write, and a template it would read, must be
// a file it may use: refused as bad usage here, before a port opens, not
// after a pager was read for nothing. (A log that cannot be written stops no
// command; a batch, which needs its log, checks it before its ports open.)
bool names_usable(const CommandLine& line) {
  std::vector<std::pair<std::string, std::string>> names;  // what names it, the name
  if (!line.output.empty()) names.push_back({"-o", line.output});
  if (line.command == Command::set && line.output.empty()) names.push_back({"set", line.operands[0]});
  if (!line.template_file.empty()) names.push_back({"--template", line.template_file});
  for (const auto& [what, name] : names)
    if (const char* refused = file_output_refused(name.c_str())) {
      say(what + " " + name + ": " + refused);
      return false;
    }
  return true;
}

int run_command(const CommandLine& line, const char* short_usage) {
  if (!names_usable(line)) return EXIT_USAGE;
  switch (line.command) {
    case Command::help: {
      std::string text = usage_text();
      if (!line.operands.empty() && !command_help(line.operands[0], text)) {
        say("no command '" + line.operands[0] + "'");
        text_fputs(short_usage, stderr);
        return EXIT_USAGE;
      }
      text_fputs(text.c_str(), stdout);
      return EXIT_DONE;
    }
    case Command::show: return command_show(line);
    case Command::set: return command_set(line);
    case Command::diff: return command_diff(line);
    case Command::read: return command_read(line);
    case Command::service: return command_service(line);
    case Command::write: return command_write(line);
    case Command::esid: return command_esid(line);
    case Command::batch: return command_batch(line);
    case Command::log: return command_log(line);
    case Command::status: return command_status(line);
  }
  return EXIT_USAGE;
}

// A signal that asked the command to end ends it with the signal's status,
// said once: by the command that noticed it, or here.
int with_interrupt_told(int status) {
  if (!command_interrupted() || status == command_interrupt_status()) return status;
  // EXIT_INTERRUPTED means the command has told of the signal already.
  if (status != EXIT_INTERRUPTED) say(command_interrupt_text());
  return command_interrupt_status();
}

}  // namespace

int output_checked(int status) { return output_reached() || status != EXIT_DONE ? status : EXIT_FAILED; }

int run_command_line(int argc, char** argv, const char* short_usage) {
  command_mode_start();
  CommandLine line;
  std::string error;
  if (!parse_command_line(argc, argv, line, error)) {
    say(error);
    text_fputs(short_usage, stderr);
    return EXIT_USAGE;
  }
  int opened = open_chosen_log(line);
  if (opened >= 0) {
    if (opened == EXIT_USAGE) text_fputs(short_usage, stderr);
    return opened;
  }
  return with_interrupt_told(with_output_checked(run_command(line, short_usage), line.command));
}
