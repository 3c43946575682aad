/*
 * Plays the operator of a kpap batch: waits for its questions on standard error, plugs pagers into
 * cables, types the answers, and reads the outcome back from the CSV log. Standard error only
 * grows during a run, so offer and retry count the questions already answered and wait for one
 * more. Those counts belong to one run's text, which is why new_run has to come before a second
 * start on the same Fleet.
 */
#include "tests/e2e/fleet_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "settings/option_codec.h"
#include "settings/page_fields.h"
#include "settings/pager_settings.h"

namespace {

// Matches do not overlap, and what must not be empty, as the search moves on by its length.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Parts of kpap's own questions; if its wording changes, offer and retry no longer find them and
// return false.
const char BATCH_QUESTION[] = "connect it and press Enter", BATCH_FAILURE[] = "r retries, s skips, q stops (type";

std::string station_name(const Fleet& fleet, int station) {
  // Stations count from 0 in the tests and from 1 in kpap's messages, so station 0 is looked for
  // as "station 1" with its cable's path.
  return "station " + std::to_string(station + 1) + " (" + fleet.rack.path(fleet.cables[static_cast<size_t>(station)]) + ")";
}

}  // namespace

const char* fleet_mode_name(FleetMode mode) {
  return mode == FleetMode::batch ? "Batch" : mode == FleetMode::auto_bench ? "AutoBench" : "TypedBench";
}

std::vector<LogLine> log_lines(const std::string& path, const std::string& operation) {
  std::ifstream in(path, std::ios::binary);
  CsvTable table;
  std::string error;
  std::vector<LogLine> out;
  // A log that is not there yet gives an empty list, so wait_rows can ask before the first row
  // ends.
  if (!csv_read(std::string(std::istreambuf_iterator<char>(in), {}), table, error) || table.records.empty()) return out;
  const CsvRecord& header = table.records[0];
  for (size_t r = 1; r < table.records.size(); ++r) {
    LogLine line;
    // A record shorter than the header leaves its last columns out of the map, and at() on them
    // throws.
    for (size_t i = 0; i < header.size() && i < table.records[r].size(); ++i) line[header[i]] = table.records[r][i];
    if (operation.empty() || line["operation"] == operation) out.push_back(line);
  }
  return out;
}

Fleet::Fleet(FleetMode m, int stations) : mode(m) {
  std::signal(SIGPIPE, SIG_IGN);  // input written to a run that has ended fails quietly
  // The one-port batch gets one cable whatever stations says.
  for (int i = 0; i < (mode == FleetMode::batch ? 1 : stations); ++i) cables.push_back(rack.cable());
}

void Fleet::write_plan(const std::string& text, const std::string& path) const {
  std::ofstream(path.empty() ? plan : path, std::ios::binary) << text;
}

bool Fleet::start(const std::vector<std::string>& more) { return start_other(run, cables, more); }

bool Fleet::start_other(CommandProcess& other, const std::vector<int>& on_cables, const std::vector<std::string>& more,
                        const std::string& plan_path) const {
  std::vector<std::string> args = {"batch", plan_path.empty() ? plan : plan_path};
  for (int c : on_cables) args.insert(args.end(), {"-p", rack.path(c)});
  // A typed bench has no flag of its own; here it differs from the one-port batch only in its
  // cables.
  if (mode == FleetMode::auto_bench) args.push_back("--auto");
  args.insert(args.end(), more.begin(), more.end());
  return command_start(other, args, env());
}

bool Fleet::offer(int station, RackPager& pager) {
  const int cable = cables[static_cast<size_t>(station)];
  // After one answered question this is 1, and the next offer waits for the second showing. A wait
  // that fails leaves the count as it was.
  int& asked = asked_[station];
  switch (mode) {
    case FleetMode::batch:
      if (!command_wait_err(run, BATCH_QUESTION, asked + 1)) return false;
      // Plugged in before the answer goes out, since kpap may turn to the cable as soon as it
      // reads the Enter.
      rack.plug(cable, &pager);
      command_send(run, "\n");
      break;
    case FleetMode::typed_bench: {
      std::string number = std::to_string(station + 1);
      if (!command_wait_err(run, station_name(*this, station) + ": connect a pager, then type " + number, asked + 1))
        return false;
      rack.plug(cable, &pager);
      command_send(run, number + "\n");
      break;
    }
    case FleetMode::auto_bench: {
      // The station sees the last pager go before the next one comes.
      const std::string gone = station_name(*this, station) + ": waiting for a pager";
      if (asked > 0) {
        // Counted before the pager is unplugged, so that the message this causes is the one waited
        // for, not an earlier one.
        size_t before = occurrences(run.err_text, gone);
        rack.plug(cable, nullptr);
        if (!command_wait_err(run, gone, static_cast<int>(before) + 1)) return false;
      }
      rack.plug(cable, &pager);
      break;
    }
  }
  ++asked;
  return true;
}

bool Fleet::retry(int station, RackPager& pager) {
  const int cable = cables[static_cast<size_t>(station)];
  // Shares the map with offer under keys of its own: station 0 uses -1 and station 1 uses -2,
  // which no station number equals.
  int& retried = asked_[-1 - station];
  switch (mode) {
    case FleetMode::batch:
      if (!command_wait_err(run, BATCH_FAILURE, retried + 1)) return false;
      rack.plug(cable, &pager);
      command_send(run, "r\n");
      break;
    case FleetMode::typed_bench: {
      std::string number = std::to_string(station + 1);
      if (!command_wait_err(run, number + " r retries, " + number + " s skips", retried + 1)) return false;
      rack.plug(cable, &pager);
      command_send(run, number + " r\n");
      break;
    }
    case FleetMode::auto_bench:
      // The pager is simply swapped, so offer keeps the count and retried stays untouched.
      return offer(station, pager);
  }
  ++retried;
  return true;
}

int Fleet::rows_ended() const { return static_cast<int>(log_lines(log, "batch-row").size()); }

bool Fleet::wait_rows(int rows, int timeout_ms) {
  // Counts every batch-row line in the log, those of earlier runs too: after program_row_1_before
  // has logged row 1, a test waits for 2 to see one more end.
  return command_wait(run, [&] { return rows_ended() >= rows; }, timeout_ms);
}

// A failed ASSERT only returns from here, so the caller has to check HasFatalFailure before it
// goes on.
void Fleet::program_row_1_before(RackPager& pager) {
  CommandProcess before;
  ASSERT_TRUE(command_start(before, {"batch", plan, "-p", rack.path(cables[0])}, env()));
  ASSERT_TRUE(command_wait_err(before, "connect it and press Enter"));
  rack.plug(cables[0], &pager);
  // The Enter takes row 1 and the q behind it stops the batch at its next question, if the plan
  // has more rows.
  command_send(before, "\nq\n");
  ASSERT_TRUE(command_wait_exit(before)) << before.err_text;
  ASSERT_NE(before.err_text.find("written and verified"), std::string::npos) << before.err_text;
  rack.plug(cables[0], nullptr);
}

void Fleet::new_run() {
  command_wait_exit(run);
  for (int* fd : {&run.in, &run.out, &run.err}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  run.pid = -1;
  run.exited = false;
  run.status = 0;
  run.out_text.clear();
  run.err_text.clear();
  // Cleared together with err_text, or the next run's first question would be awaited as a later
  // one.
  asked_.clear();
}

bool Fleet::finish(int timeout_ms) {
  command_send(run, "q\n");
  return command_wait_exit(run, timeout_ms);
}

std::vector<std::string> Fleet::rows_logged(const std::vector<const RackPager*>& pagers) const {
  std::vector<std::string> out;
  for (const LogLine& line : log_lines(log, "batch-row")) {
    // A skipped row without an ESID reads "1::-", a row that failed on P "1:17:P", and an ESID of
    // no pager in the list is shown after a question mark.
    std::string who = line.at("esid").empty() ? "-" : "?" + line.at("esid");
    for (const RackPager* p : pagers) {
      PagerSettings own{};
      // Taken from the memory the pager came with, so the match does not depend on what the run
      // wrote; start stays as pager() set it, so no lock is needed.
      decode_esid(own, p->start.data(), ESID_OFFSET);
      if (line.at("esid") == esid_text(own.esid)) who = p->name;
    }
    out.push_back(line.at("row") + ":" + line.at("result") + ":" + who);
  }
  return out;
}

std::string held(Rack& rack, const RackPager& pager) {
  PagerSettings now = rack.holds(pager);
  // The name is a field of fixed length, so its length is given here and the spaces that fill it
  // are cut off: "Unit 1" comes back without them.
  std::string name(reinterpret_cast<const char*>(now.user_name), NAME_LENGTH);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return std::to_string(now.capcode_a) + " " + std::to_string(now.capcode_b) + " " + name;
}
