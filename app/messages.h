// The message area of the settings screens (rows 19 to 21): progress texts,
// and result messages that beep and wait for a key.
#pragma once

#include <string>
#include <vector>

#include "operations/session.h"

// The columns of a row of the message area that a message may fill.
constexpr int MESSAGE_COLUMNS = 76;

// name as it fits in room columns: whole, or "..." and its end.
void fit_name(const char* name, int room, char out[MESSAGE_COLUMNS + 1]);

void show_progress(ProgressCode code, int bank);
// The message of code, a "%s" in it replaced by name (its beginning cut where
// the message would not fit its row); a reason (the device or
// file and what went wrong) goes on row 19 above it. Beeps, then waits for a key.
void show_result(ResultCode code, const char* name, const char* reason = "");

// What the screens install as the link's observer. Progress is drawn at
// once; an outcome is only kept, because its message waits for a key and
// nothing may wait for a person inside an operation's step: show_told shows
// it once the operation has returned.
class ScreenMessages : public LinkObserver {
 public:
  void progress(ProgressCode code, int bank) override;
  void outcome(ResultCode code, const char* reason) override;
  // Each outcome told since the last call, in order, as show_result shows it.
  // The line stays claimed meanwhile, as it was while the operation told it,
  // so the keep-alive stays silent until the message's key.
  void show_told(Session& session);

 private:
  struct Told {
    ResultCode code;
    std::string reason;
  };
  std::vector<Told> told_;
};
