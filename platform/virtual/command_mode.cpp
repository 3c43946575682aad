// The command line's platform for tests: the operator's answers scripted,
// signals sent by the test.
#include <deque>
#include <functional>

#include "platform/command_mode.h"
#include "platform/ports.h"
#include "platform/virtual/virtual_platform.h"

namespace {
std::deque<std::string> answers;
std::function<void(int)> answer_hook;
int answered = 0;
int interrupted = 0;
int held = 0;
// Once true, a further signal still replaces the number in interrupted but no longer raises
// signals_counted.
bool waits_told = false;
int signals_counted = 0;
int think_ms = 0;
}  // namespace

void virt_operator_think_ms(int milliseconds) { think_ms = milliseconds; }

// Replaces answers left over and restarts the hook's index at 0; an earlier interrupt stays in
// force until virt_command_reset.
void virt_operator_lines(std::vector<std::string> lines, std::function<void(int)> hook) {
  answers.assign(lines.begin(), lines.end());
  answer_hook = std::move(hook);
  answered = 0;
}

void virt_interrupt(int signal_number) {
  bool first = interrupted == 0;
  interrupted = signal_number;
  if (waits_told) return;  // the terminal back end would end the program here
  // A first signal under a hold is counted but leaves this false, so a second one counts too: held
  // 1 gives counts 1, 2, 2 for three signals, held 0 gives 1, 1, 1.
  if (!(first && held > 0)) waits_told = true;
  ++signals_counted;
}

// virt_reset leaves this state alone, so a test that used it needs this call as well.
void virt_command_reset() {
  answers.clear();
  answer_hook = nullptr;
  answered = 0;
  interrupted = 0;
  held = 0;
  waits_told = false;
  signals_counted = 0;
  think_ms = 0;
}

void command_mode_start() {}

int command_interrupted() { return interrupted; }

// wait_ports_after compares this with its value at the start and returns when it has changed.
int command_signal_count() { return signals_counted; }

// Holds nest, so each true needs its false.
void command_hold_interrupt(bool hold) { held += hold ? 1 : -1; }

std::string command_interrupt_text() { return "interrupted"; }

int command_interrupt_status() { return 130; }

bool operator_read_line(std::string& line) {
  delay_ms(think_ms);
  // The hook runs before the check below: a signal it sends fails this very read, and the answer
  // stays queued.
  if (answer_hook) answer_hook(answered);
  if (interrupted || answers.empty()) return false;
  line = answers.front();
  answers.pop_front();
  ++answered;
  return true;
}

// Unlike operator_read_line, takes no think time and ignores an interrupt; only an empty script
// sets ended.
bool operator_poll_line(std::string& line, bool& ended) {
  if (answer_hook) answer_hook(answered);
  ended = answers.empty();
  if (ended) return false;
  line = answers.front();
  answers.pop_front();
  ++answered;
  return true;
}

bool operator_watch(bool) { return false; }

bool operator_input_ready() { return false; }

bool error_is_terminal() { return false; }
int error_terminal_columns() { return 0; }
int error_terminal_rows() { return 0; }
int command_resize_count() { return 0; }

bool input_is_terminal() { return false; }
void operator_discard_typed() {}
bool operator_keys_begin() { return false; }
void operator_keys_end() {}
bool operator_echo_off() { return false; }
void operator_echo_on() {}

bool operator_take_ctrl_b() { return false; }

// The virtual ports are COM1 and COM2 whatever they are called.
void port_set_device(char, const char*) {}
std::string port_absolute_name(const std::string& name) { return name; }
std::string port_device_node(const char* path) { return path; }
