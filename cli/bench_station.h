// One station of a bench: a port, the pager plugged into it, and the row it
// programs. Idle, it probes its line (--auto); a newly plugged pager is put
// into service mode and read, checked (not a pager this run has already
// written; with --auto a blank one, or one a row failed on), given the next
// row with the template, written and verified, and returned to operation
// mode; then the station waits for it to be unplugged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/bench_board.h"
#include "fleet/plan.h"
#include "operations/pager_probe.h"
#include "operations/session.h"
#include "platform/fiber.h"
#include "settings/pager_settings.h"

// A pager this run has written and verified.
struct ProgrammedPager {
  int32_t esid = 0;
  int32_t capcode[3] = {};
  size_t row = 0;
};

struct BenchRowOutcome {
  bool done = false;
  int code = -1;        // the result code of the operation that ended it; -1 for a refused value
  std::string message;  // what failed, with what the pager holds when a write broke off
  PagerSettings record{};
  bool esid_known = false;  // record.esid is the pager's
  int32_t esid = 0;
};

class BenchStation;

// What a station asks of the bench it belongs to.
class StationHost {
 public:
  virtual ~StationHost() = default;
  virtual const Plan& plan() const = 0;
  virtual const PagerSettings* template_settings() const = 0;  // nullptr: none
  virtual bool writes_any_pager() const = 0;
  virtual int32_t blank_capcode() const = 0;  // capcode A of a pager never programmed
  virtual const std::string& run_id() const = 0;
  // The next row for the station's pager, claimed; none when no row is left.
  virtual std::optional<size_t> take_row(BenchStation& station) = 0;
  virtual void row_ended(BenchStation& station, size_t row, const BenchRowOutcome& outcome) = 0;
  virtual bool failed_here(int32_t esid) const = 0;  // a row of this run failed on that pager
  virtual const ProgrammedPager* programmed(const PagerSettings& pager) const = 0;
  virtual void message(const std::string& text) = 0;
  // Its step changed; a new step, or only the bank of the same one.
  virtual void changed(BenchStation& station, bool new_step) = 0;
  // The run ends: idle stations stop, a row under way finishes first.
  virtual bool stopping() const = 0;
  virtual bool rows_left() const = 0;       // a row waits to be taken
  virtual bool rows_under_way() const = 0;  // a row is being programmed on some station
  virtual bool prompted() const = 0;        // no --auto: the operator starts each station
  virtual void skip_row(BenchStation& station, size_t row) = 0;  // the operator skips a row that failed
};

// Each station runs in a fiber of its own (platform/fiber.h), with a
// session of its own: its waits give the thread to the other stations.
class BenchStation : public LinkObserver {
 public:
  BenchStation(int number, std::string port, StationHost& host);
  ~BenchStation() override;
  BenchStation(const BenchStation&) = delete;
  BenchStation& operator=(const BenchStation&) = delete;

  const std::string& port() const { return port_; }
  const std::string& device() const { return session_.link.device; }
  Session& session() { return session_; }
  StationView view(int64_t now_ms) const;
  size_t row_number() const { return row_number_; }  // the row under way, from 1; 0 none
  bool working() const { return !broken_; }

  // Runs the station until it next waits; false once it has stopped for good.
  bool resume();
  // The run ends: an exchange outside a row is broken off; a row under way ends first.
  void stop();

  // Without --auto, what the operator typed for this station: its number
  // alone (GO) when it is ready, with r or s after a failure. False when
  // the station does not ask for it now.
  static constexpr char GO = 'g', RETRY = 'r', SKIP = 's';
  bool command(char what);

  void progress(ProgressCode code, int bank) override;
  void outcome(ResultCode code, const char* reason) override;

 private:
  static void run(void* self);
  void probe_until_stopped();
  void answer_operator();
  // Does what is due at now_ms (a pager that came is programmed then);
  // returns when the station next needs a step.
  int64_t step(int64_t now_ms);
  // said: a line of its own where the board is not drawn (false: a message said it already).
  void set_step(const std::string& text, const std::string& row = "", bool said = true);
  // The row whose write failed, if one did.
  std::optional<size_t> program_pager();
  BenchRowOutcome write_row(PagerSettings& record, size_t row);
  void return_pager(const std::string& why);
  // F6 after a failure, when the pager took service mode and can still hear it.
  void end_service_after(ResultCode failure);
  std::string name() const;

  int number_;
  std::string port_;
  StationHost& host_;
  Session session_;
  Fiber fiber_;
  PagerPresence presence_;
  bool broken_ = false;
  bool in_row_ = false;
  size_t row_number_ = 0;
  bool ready_ = false;                 // it has said so, and waits for its number
  char command_ = 0;                   // what the operator typed for it, not yet done
  std::optional<size_t> failed_row_;  // waits for r or s
  std::string step_ = "waiting for a pager", row_, last_;
  int64_t step_since_ms_ = 0;
  int progress_code_ = 0;  // of the step under way, 0 for one of the station's own
  int done_ = 0;
};
