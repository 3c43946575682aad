#include "drive/terminal_run/child.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/terminal/terminal_traits.h"

void set_program_environment(const std::string& com1, const std::string& com2, const Environment& env) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);  // the glyphs checked are UTF-8's, whatever the machine's locale
  setenv("KPAP_COM1", com1.c_str(), 1);
  setenv("KPAP_COM2", com2.c_str(), 1);
  setenv("KPAP_LOG", "", 1);  // no run writes into the user's own service log unless env names one
  // The terminal is the emulator, known by TERM alone, not the one the tests run in.
  for (const char* name : TERMINAL_IDENTITY_VARIABLES) unsetenv(name);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
}

void exec_program(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}
