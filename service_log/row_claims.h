// Rows of a plan claimed in the service log by the batch running them, so
// that two batches on one plan and one log never take the same row. A claim
// is a batch-claim line ("claim HOST" in its text, the run's id, the plan
// and the row's values) written under the log's lock after a look at what
// the log holds; a "release HOST" line of the same run gives the row back.
// A claim outlives neither its process (on this host) nor ten minutes
// without a line from its run (on another host). Readers of done rows go by
// batch-row lines alone and never see claims.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "service_log/service_log.h"

constexpr int64_t FOREIGN_CLAIM_EXPIRY_MS = 10 * 60 * 1000;

// Who claims: this machine and the batch run ("START_MS-PID").
struct Claimant {
  std::string host;
  std::string run;
};

// What the log says of one row's values in one plan.
struct RowClaims {
  int held = 0;        // live claims not given back, this run's own included
  int done_since = 0;  // batch-row done lines since the time asked about
};

struct ClaimQuery {
  std::string plan;        // as the log names it (absolute)
  std::string row_values;  // as the log holds it
  int64_t since_ms = 0;    // done lines from this time on (ms since the epoch) count
  int64_t now_ms = 0;
};

// Reads the log's text line by line (a torn line is passed over).
// running says whether a process of this host still runs.
RowClaims row_claims(std::string_view log_text, const ClaimQuery& query, const Claimant& self,
                     const std::function<bool(long pid)>& running);

// The time stamp of a log line (ISO 8601 with its offset, seconds or
// milliseconds) as milliseconds since the epoch; false when it is none.
bool log_time_ms(std::string_view text, int64_t& ms);

// "claim HOST" or "release HOST", the text of a batch-claim line.
std::string claim_text(bool release, const std::string& host);

// Milliseconds since the epoch by the system's calendar clock.
int64_t wall_clock_ms();

enum class ClaimOutcome { claimed, taken, failed };

// Claims a row for self when fewer than available rows of the same values
// are held by live claims or done since query.since_ms; the claim is entry's
// line (device, station, plan and row as the caller set them) with this
// function's operation, text, run and values. failed: no log, or it could not
// be read or written (reason says why).
ClaimOutcome service_log_claim(ServiceLogContext& context, ClaimQuery query, const Claimant& self, int available,
                               ServiceLogEntry entry, const std::function<bool(long pid)>& running,
                               std::string& reason);
// Gives a row claimed by self back (its row ended, done or not).
void service_log_release(ServiceLogContext& context, ServiceLogEntry entry, const Claimant& self,
                         const std::string& row_values);
