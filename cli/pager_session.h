// One command's time with a pager: the port chosen, the contact's bound, the
// progress shown on standard error when it is a terminal, and every failure
// said there with the screens' message, the device's reason and the code.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "operations/failure_text.h"
#include "operations/operations.h"

class PagerSession : public LinkObserver {
 public:
  // Starts the session on the port of line (-p), watching its link and
  // logging as the command line; its contacts bounded by --contact-timeout.
  explicit PagerSession(const CommandLine& line);
  ~PagerSession() override;
  PagerSession(const PagerSession&) = delete;
  PagerSession& operator=(const PagerSession&) = delete;

  const std::string& device() const { return session_.link.device; }
  // What the operations work with.
  Session& session() { return session_; }
  // Whether the progress line offers Ctrl-B (the operator's terminal is taken).
  void offer_ctrl_b(bool offered) { ctrl_b_offered_ = offered; }

  // True for a result that is a success; else says what went wrong.
  bool succeeded(const OperationResult& result);
  // The exit status a failed operation ends the command with.
  static int failure_status();

  // After an operation that failed or was broken off: F6 for a pager left in
  // service mode, with one contact attempt, and none at all after a contact
  // time-out or a serial error (nothing there would hear it). False when an
  // F6 was tried and failed (it is said).
  bool end_service_after(const OperationResult& failure);

  // Ends the progress line, for a message of the command's own.
  void clear_progress();

  void progress(ProgressCode code, int bank) override;
  void outcome(ResultCode code, const char* reason) override;
  void waited(int seconds) override;

 private:
  void show(const std::string& text);
  bool progress_shown_ = false;
  size_t progress_length_ = 0;  // characters of the progress line on the terminal
  bool show_progress_;
  bool ctrl_b_offered_ = false;
  std::string step_;  // the text of the step under way
  Session session_;
};

// A command's session on port (COM1, COM2 or a device; "" is COM1): logged
// as the command line, a signal breaking off its waits as Ctrl-B does.
void command_session_start(Session& session, const std::string& port, LinkObserver* observer);
