// One station of a bench: a port, the pager plugged into it, and the row it
// programs, as a coroutine on the bench's loop. Idle under --auto it probes
// its line; a pager that arrives goes through the one row routine
// (fleet/row_routine.h), then the station waits for it to be unplugged.
// Without --auto the operator starts it by its number. A pager that arrives
// while rows are under way elsewhere but none waits stays in service mode,
// the keep-alive running, and takes a row that comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fleet/row_routine.h"
#include "fleet/station_view.h"
#include "link/link_task.h"
#include "operations/pager_probe.h"
#include "operations/session.h"
#include "service_log/log_store.h"

class BenchStation;

// What a station asks of the bench it belongs to.
class StationHost {
 public:
  virtual ~StationHost() = default;
  virtual const RunRules& rules() const = 0;
  virtual RunMemory& memory() = 0;
  virtual ServiceLog* log() = 0;  // nullptr: none is kept
  virtual const std::string& run_id() const = 0;
  // The next row for the station's pager, claimed; none when none waits now.
  virtual std::optional<size_t> take_row(BenchStation& station) = 0;
  // A row given to the station's pager ended (logged already).
  virtual void row_ended(BenchStation& station, const RowOutcome& outcome) = 0;
  // The lines of what the station did could not be written (text says so): the run stops.
  virtual void not_logged(BenchStation& station, const RowOutcome& outcome, const std::string& text) = 0;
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

// Starts a station's session on its port, as the front end starts its commands' sessions.
using SessionStarter = std::function<void(Session& session, const std::string& port, LinkObserver* observer)>;

class BenchStation : public LinkObserver, private RowSource {
 public:
  BenchStation(int number, std::string port, StationHost& host, const SessionStarter& start);
  ~BenchStation() override;
  BenchStation(const BenchStation&) = delete;
  BenchStation& operator=(const BenchStation&) = delete;

  int number() const { return number_; }
  const std::string& port() const { return port_; }
  const std::string& device() const { return session_.link.device; }
  Session& session() { return session_; }
  StationView view(int64_t now_ms) const;
  size_t row_number() const { return row_number_; }  // the row under way, from 1; 0 none
  bool working() const { return !broken_; }

  // Runs the station if what it waits for may have come (first: up to its
  // first wait); false once it has ended.
  bool resume(int64_t now_us);
  // What the station waits for now (its link's wait).
  const LinkWaiting& waiting() const { return session_.link.waiting; }
  // Ends a pause of the station's now: something it waits on (a row, the operator) may have come.
  void wake();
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
  LinkTask<bool> life();
  LinkTask<bool> probe_until_stopped();
  LinkTask<bool> answer_operator();
  // The pager on the line through the row routine; the row that failed on it, if one did.
  LinkTask<std::optional<size_t>> program_pager();
  LinkTask<std::optional<size_t>> take(Session& session) override;
  LinkTask<bool> until_woken();
  // said: a line of its own where the board is not drawn (false: a message said it already).
  void set_step(const std::string& text, const std::string& row = "", bool said = true);
  void said(const std::string& text);
  std::string name() const;

  int number_;
  std::string port_;
  StationHost& host_;
  Session session_;
  PagerPresence presence_;
  std::optional<LinkTask<bool>> life_;
  bool broken_ = false;
  bool in_row_ = false;
  size_t row_number_ = 0;
  bool ready_ = false;                // it has said so, and waits for its number
  char command_ = 0;                  // what the operator typed for it, not yet done
  std::optional<size_t> failed_row_;  // waits for r or s
  std::string step_ = "waiting for a pager", row_, last_;
  int64_t step_since_ms_ = 0;
  int progress_code_ = 0;  // of the step under way, 0 for one of the station's own
  int done_ = 0;
};
