// The command line's words: which command, its files, its options. Parsing
// only: nothing here opens a file or a port.
#pragma once

#include <string>
#include <vector>

#include "service_log/service_log.h"

enum class Command { read, service, write, esid, show, set, diff, batch, log, status, help };

struct CommandLine {
  Command command = Command::help;
  std::string name;                      // the command's word, as typed
  std::vector<std::string> operands;     // files, on|off, FIELD=VALUE, help's topic
  std::vector<std::string> assignments;  // FIELD=VALUE of --set (write) or of the operands (set)
  std::string port;                      // -p: COM1, COM2 or a device; "" is COM1
  std::vector<std::string> ports;        // every -p in order: a batch's stations
  std::string output;                    // -o
  std::string template_file;             // --template
  bool json = false;
  bool service = false;  // --service: service mode on before, off after
  bool all = false;
  bool esid = false;
  bool resume = false;
  bool again = false;  // --again: rows the log holds as done are programmed again
  bool dry_run = false;                   // batch: check the plan, touch no port
  bool allow_duplicate_capcodes = false;  // batch: two rows may share capcode A
  int contact_timeout = 0;                // --contact-timeout: seconds the contact may take; 0 the default
  bool auto_start = false;  // --auto: a batch's stations start by themselves when a pager answers
  bool any_pager = false;   // --any-pager: --auto writes pagers that are not blank too
  LogChoice log;            // --log URI|PATH or --no-log
  std::string plan_name;    // log export --plan
  std::string since;        // log export --since, as typed
};

// Parses the words from the command's own (argv[0]) on. False with a
// message naming the wrong word (usage trouble: exit status 2).
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error);

// The one split of an option word: "--name=value" and "-xvalue" give their
// name and value with attached set; any other word is the name alone (its
// value, if it takes one, is the next word).
struct OptionWord {
  std::string name, value;
  bool attached = false;
};
OptionWord split_option(const std::string& word);

// kpap --help (and kpap help), and kpap help CMD (false when CMD names no command).
const char* usage_text();
bool command_help(const std::string& name, std::string& text);
