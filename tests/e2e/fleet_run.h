// kpap batch driven the three ways a fleet is programmed: the one-port batch
// (the operator's Enter says a pager is connected), a bench under --auto (a
// station finds its pager by itself) and a bench whose operator types a
// station's number. The same steps of a test work on each: offer a pager to
// a station, offer another after a failure, wait for rows to end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "tests/e2e/command_process.h"
#include "tests/e2e/fault_support.h"
#include "tests/e2e/fleet_rack.h"

// Plans of one and of two rows, every row's capcodes A-C on frame 7.
inline constexpr char PLAN_ONE[] =
    "capcode_a,capcode_b,capcode_c,user_name\n"
    "1119,1127,1135,Unit 1\n";
inline constexpr char PLAN_TWO[] =
    "capcode_a,capcode_b,capcode_c,user_name\n"
    "1119,1127,1135,Unit 1\n"
    "1143,1151,1159,Unit 2\n";

enum class FleetMode { batch, auto_bench, typed_bench };
const char* fleet_mode_name(FleetMode mode);

// A service log's lines after its header, each cell by its column's name.
using LogLine = std::map<std::string, std::string>;
std::vector<LogLine> log_lines(const std::string& path, const std::string& operation = "");

struct Fleet {
  FleetMode mode;
  TempDir dir;
  Rack rack{dir.path};
  std::string log = dir.file("log.csv"), plan = dir.file("plan.csv");
  std::vector<int> cables;  // one per station (the one-port batch: one)
  CommandProcess run;

  explicit Fleet(FleetMode m, int stations = 2);
  Environment env() const { return {{"KPAP_LOG", log}}; }
  void write_plan(const std::string& text, const std::string& path = "") const;

  // kpap batch on the plan and the stations' cables, with more arguments.
  bool start(const std::vector<std::string>& more = {});
  // Another kpap batch of the same kind beside it, on the given cables (of
  // the rack's, not the stations'), the plan reached by plan_path.
  bool start_other(CommandProcess& other, const std::vector<int>& on_cables, const std::vector<std::string>& more = {},
                   const std::string& plan_path = "") const;
  // Puts pager on station's cable and has the station take it: Enter at the
  // batch's question, the station's number, or nothing under --auto (a pager
  // on that cable before is unplugged first, and the station sees it gone).
  bool offer(int station, RackPager& pager);
  // After a row failed on a station: pager takes the row's next try there
  // (r at the batch's question, the station's number with r, or under --auto
  // the pager plugged in where the returning row finds it).
  bool retry(int station, RackPager& pager);
  // Until rows have ended (done, failed, refused or skipped) on standard error.
  bool wait_rows(int rows, int timeout_ms = 20000);
  // Row 1 of the plan done on pager by an earlier one-port batch on the first cable (then unplugged).
  void program_row_1_before(RackPager& pager);
  // Forgets the run, which has ended, so that start begins another.
  void new_run();
  // Stops the run the way its operator would (q, or the end of the input) and waits for it.
  bool finish(int timeout_ms = 20000);

  // The log's batch-row lines as "ROW:RESULT:PAGER" (the pager named by its ESID in the test's pagers).
  std::vector<std::string> rows_logged(const std::vector<const RackPager*>& pagers) const;

 private:
  int rows_ended() const;
  std::map<int, int> asked_;  // per station, how many of its questions were answered
};

// The settings the row gives a pager, read back: capcode A (7 digits) and the user name.
std::string held(Rack& rack, const RackPager& pager);
