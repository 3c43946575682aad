// One command's time with a pager: the port chosen, the progress shown on
// standard error when it is a terminal, and every failure said there with the
// screens' message and the device's reason.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "operations/operations.h"

class PagerSession : public LinkObserver {
 public:
  // Starts the session on the port of line (-p), watching its link and
  // logging as the command line.
  explicit PagerSession(const CommandLine& line);
  ~PagerSession() override;
  PagerSession(const PagerSession&) = delete;
  PagerSession& operator=(const PagerSession&) = delete;

  const std::string& device() const { return session_.link.device; }
  // What the operations work with.
  Session& session() { return session_; }

  // True for a result that is a success; else says what went wrong.
  bool succeeded(const OperationResult& result);
  // The exit status a failed operation ends the command with.
  static int failure_status();

  // Ends the progress line, for a message of the command's own.
  void clear_progress();

  void progress(ProgressCode code, int bank) override;
  void outcome(ResultCode code, const char* reason) override;

 private:
  bool progress_shown_ = false;
  size_t progress_length_ = 0;  // characters of the progress line on the terminal
  bool show_progress_;
  Session session_;
};

// A command's session on port (COM1, COM2 or a device; "" is COM1): logged
// as the command line, a signal breaking off its waits as Ctrl-B does.
void command_session_start(Session& session, const std::string& port, LinkObserver* observer);

// The message of a result as the command line says it: the screens' text and the device's reason.
std::string result_message(const OperationResult& result);
// The same ("interrupted" when a signal ended it), followed by what a write
// that ended unverified left in the pager: "MESSAGE; banks 0-2 written, ...".
std::string failure_message(const OperationResult& result);
