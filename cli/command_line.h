// The command line's words: which command, its files, its options. Parsing
// only: nothing here opens a file or a port.
#pragma once

#include <string>
#include <vector>

enum class Command { none, read, service, write, esid, show, set, diff, batch, help, list_fields };

struct CommandLine {
  Command command = Command::none;
  std::string name;                      // the command's word, as typed
  std::vector<std::string> operands;     // files, on|off, FIELD=VALUE, help's topic
  std::vector<std::string> assignments;  // FIELD=VALUE of --set (write) or of the operands (set)
  std::string port;                      // -p: COM1, COM2 or a device; "" is COM1
  std::string output;                    // -o
  std::string template_file;             // --template
  std::string com[2];                    // --com1, --com2
  bool json = false;
  bool service = false;  // --service: service mode on before, off after
  bool all = false;
  bool esid = false;
  bool resume = false;
};

// Parses argv[1] onwards. False with a message naming the wrong word
// (usage trouble: exit status 2).
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error);

// The command of a word, Command::none if there is none.
Command command_named(const std::string& word);

// kpap --help, and `kpap help CMD` (false when CMD names no command).
const char* usage_text();
const char* short_usage();
bool command_help(const std::string& name, std::string& text);
