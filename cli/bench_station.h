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
#include "cli/plan.h"
#include "operations/pager_probe.h"
#include "operations/session.h"
#include "settings/pager_settings.h"

// A pager this run has written and verified.
struct ProgrammedPager {
  int32_t esid = 0;
  int32_t capcode[3] = {};
  size_t row = 0;
};

struct BenchRowOutcome {
  bool done = false;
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
};

class BenchStation : public LinkObserver {
 public:
  BenchStation(int number, std::string port, StationHost& host) : number_(number), port_(std::move(port)), host_(host) {}

  const std::string& port() const { return port_; }
  const std::string& device() const { return device_; }
  Session& session() { return *session_; }
  StationView view(int64_t now_ms) const;
  bool working() const { return !broken_; }

  // The station works with session (its link and log context) until stop.
  void start(int64_t now_ms, Session& session);
  // Does what is due at now_ms (a pager that came is programmed then);
  // returns when the station next needs a step (-1: only when a byte comes).
  int64_t step(int64_t now_ms, bool rows_left);
  // Sleeps in the one wait until a byte comes on the station's line or ms pass.
  void wait(int ms);
  void stop();

  void progress(ProgressCode code, int bank) override;
  void outcome(ResultCode code, const char* reason) override;

 private:
  void set_step(const std::string& text, const std::string& row = "");
  void program_pager(bool rows_left);
  BenchRowOutcome write_row(PagerSettings& record, size_t row);
  void return_pager(const std::string& why);
  std::string name() const;

  int number_;
  std::string port_;
  std::string device_;
  StationHost& host_;
  PagerPresence presence_;
  bool broken_ = false;
  bool unplug_ = false;  // the pager it had must go before a new one counts
  std::string step_ = "waiting for a pager", row_, last_;
  int64_t step_since_ms_ = 0;
  int progress_code_ = 0;  // of the step under way, 0 for one of the station's own
  int done_ = 0;
  Session* session_ = nullptr;
  LinkObserver* replaced_ = nullptr;
};
