#include "cli/pager_session.h"

#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/settings_files.h"
#include "fleet/row_routine.h"
#include "platform/command_mode.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/text_output.h"

namespace {

// The device of -p: COM1 and COM2 as on the screens, anything else a device path.
std::string device_of(const std::string& port) {
  if (port == "COM2" || port == "com2") return port_absolute_name(port_device('2'));
  if (port.empty() || port == "COM1" || port == "com1") return port_absolute_name(port_device('1'));
  return port_absolute_name(port);
}

// A log that cannot be written does not stop the command; it is said once.
void report_log_trouble(const char* path, const char* reason) {
  say(std::string("service log") + (*path ? std::string(" ") + path : "") + ": " + reason +
      " (the operation goes on without it)");
}

}  // namespace

void command_session_start(Session& session, const std::string& port, LinkObserver* observer) {
  command_mode_start();
  session.log.front_end = "command";
  session.log.reporter = report_log_trouble;
  // The keep-alive runs in every wait of the command, as on the screens: it
  // matters while a batch waits for the operator with a pager in service mode.
  session_start_command(session, device_of(port).c_str(), observer);
}

PagerSession::PagerSession(const CommandLine& line) : show_progress_(error_is_terminal()) {
  command_session_start(session_, line.port, this);
  session_.log.choice = line.log;
  if (line.contact_timeout > 0) session_.link.contact.seconds = line.contact_timeout;
}

PagerSession::~PagerSession() {
  clear_progress();
  session_stop(session_);
}

int PagerSession::failure_status() { return command_interrupted() ? command_interrupt_status() : EXIT_FAILED; }

bool PagerSession::succeeded(const OperationResult& result) {
  clear_progress();
  if (result.ok()) return true;
  say(command_interrupted() ? command_interrupt_text() : failure_line(result));
  if (result.held[0]) say(result.held);
  return false;
}

bool PagerSession::end_service_after(const OperationResult& failure) {
  OperationResult off = link_run(session_.link, ::end_service_after(session_, failure));
  clear_progress();
  if (off.ok()) return true;
  say("returning the pager to operation mode: " + failure_line(off));
  return false;
}

void PagerSession::progress(ProgressCode code, int bank) {
  step_ = message_text(progress_text(code), bank);
  show(step_);
}

void PagerSession::waited(int seconds) { show(step_ + " " + std::to_string(seconds) + " s"); }

void PagerSession::show(const std::string& text) {
  if (!show_progress_) return;
  std::string shown = ctrl_b_offered_ ? text + " (Ctrl-B breaks off)" : text;
  // One line that each step writes over, blanking what a longer one left:
  // carriage return and blanks alone, which every terminal knows whatever TERM says.
  size_t length = shown.size();
  std::string line = "\r" + shown;
  if (length < progress_length_) line += std::string(progress_length_ - length, ' ') + "\r" + shown;
  text_fputs(line.c_str(), stderr);
  std::fflush(stderr);
  progress_length_ = length;
  progress_shown_ = true;
}

// The command says each outcome itself, from the result the operation returns.
void PagerSession::outcome(ResultCode, const char*) {}

void PagerSession::clear_progress() {
  if (!progress_shown_) return;
  text_fputs(("\r" + std::string(progress_length_, ' ') + "\r").c_str(), stderr);
  std::fflush(stderr);
  progress_shown_ = false;
  progress_length_ = 0;
}
